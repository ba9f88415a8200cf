#include "io/layout.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <stdexcept>

#include "io/text_cp932.hpp"

namespace tavek::io {

FieldConversionError::FieldConversionError(int first, int last, std::string text)
    : std::runtime_error("malformed number in columns " + std::to_string(first) + "-" +
                         std::to_string(last)),
      first_column(first),
      last_column(last),
      field(std::move(text)) {}

// ---------------------------------------------------------------------------
// Parsing the notation

namespace {

class NotationParser {
 public:
  explicit NotationParser(std::string_view text) : s_(text) {}

  std::vector<Layout::Item> parse_all() {
    auto items = parse_list(false);
    if (pos_ != s_.size()) fail("unexpected ')'");
    return items;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  bool scale_one_ = false;  // a 1P is in force for the following E item

  [[noreturn]] void fail(const std::string& why) const {
    throw std::logic_error("bad layout \"" + std::string(s_) + "\" at " + std::to_string(pos_) + ": " + why);
  }
  void skip_blanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  bool at_digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
  int number() {
    if (!at_digit()) fail("number expected");
    int v = 0;
    while (at_digit()) {
      v = v * 10 + (s_[pos_++] - '0');
      if (v > 100000) fail("number too large");
    }
    return v;
  }

  std::vector<Layout::Item> parse_list(bool in_group) {
    std::vector<Layout::Item> items;
    for (;;) {
      skip_blanks();
      if (pos_ >= s_.size()) {
        if (in_group) fail("missing ')'");
        return items;
      }
      const char c = s_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == ')') {
        if (!in_group) fail("unexpected ')'");
        return items;
      }
      if (c == '/') {
        ++pos_;
        items.push_back({Layout::Item::Slash, 0, 0, {}});
        continue;
      }
      if (c == '\'') {
        items.push_back({Layout::Item::Literal, 0, 0, to_cp932(quoted())});
        continue;
      }
      int count = 1;
      bool counted = false;
      if (at_digit()) {
        count = number();
        counted = true;
      }
      if (pos_ >= s_.size()) fail("item expected");
      const char k = s_[pos_];
      if (k == '(') {
        ++pos_;
        auto group = parse_list(true);
        ++pos_;  // ')'
        for (int r = 0; r < count; ++r) items.insert(items.end(), group.begin(), group.end());
        continue;
      }
      if (k == 'X' || k == 'x') {
        ++pos_;
        if (!counted || count < 1) fail("nX needs a count");
        items.push_back({Layout::Item::Skip, count, 0, {}});
        continue;
      }
      if (k == 'P' || k == 'p') {
        ++pos_;
        if (count != 1) fail("only 1P is supported");
        scale_one_ = true;
        continue;
      }
      ++pos_;
      Layout::Item item{};
      switch (k) {
        case 'I': case 'i': item.kind = Layout::Item::Integer; break;
        case 'F': case 'f': item.kind = Layout::Item::Fixed; break;
        case 'E': case 'e':
          if (!scale_one_) fail("E items are written with 1P");
          item.kind = Layout::Item::Exponent;
          break;
        case 'A': case 'a': item.kind = Layout::Item::Text; break;
        default: fail(std::string("unknown item '") + k + "'");
      }
      item.width = number();
      if (item.width < 1) fail("zero width");
      if (item.kind == Layout::Item::Fixed || item.kind == Layout::Item::Exponent) {
        if (pos_ >= s_.size() || s_[pos_] != '.') fail("'.d' expected");
        ++pos_;
        item.decimals = number();
      }
      for (int r = 0; r < count; ++r) items.push_back(item);
    }
  }

  std::string quoted() {
    ++pos_;  // opening quote
    std::string text;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated literal");
      const char c = s_[pos_++];
      if (c == '\'') {
        if (pos_ < s_.size() && s_[pos_] == '\'') {
          text += '\'';
          ++pos_;
          continue;
        }
        return text;
      }
      text += c;
    }
  }
};

std::string right_justify(const std::string& text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

}  // namespace

Layout::Layout(std::string_view notation) : items_(NotationParser(notation).parse_all()) {}

// ---------------------------------------------------------------------------
// Rendering

std::string format_integer(std::int32_t value, int width) {
  return right_justify(std::to_string(value), width);
}

std::string format_fixed(float value, int width, int decimals) {
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  // The exact binary value, correctly rounded to `decimals` places.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
  std::string s = buf;
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.erase(0, 1);
  }
  if (s.find_first_not_of("0.") == std::string::npos) negative = false;  // no "-0.00"
  if (decimals == 0) s += '.';
  const std::string sign = negative ? "-" : "";
  if (s.rfind("0.", 0) == 0) {
    // Magnitude below 1: the leading zero is written only if a column is left for it.
    const std::string bare = sign + s.substr(1);
    if (bare.size() > static_cast<std::size_t>(width)) return std::string(static_cast<std::size_t>(width), '*');
    if (bare.size() == static_cast<std::size_t>(width)) return bare;
  }
  return right_justify(sign + s, width);
}

std::string format_exponent(float value, int width, int decimals) {
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", decimals, static_cast<double>(value));
  return right_justify(buf, width);
}

std::vector<std::string> Layout::render(std::span<const Value> values) const {
  std::vector<std::string> records(1);
  std::size_t next = 0;
  std::size_t pending_blanks = 0;
  auto put = [&](const std::string& text) {
    records.back().append(pending_blanks, ' ');
    pending_blanks = 0;
    records.back() += text;
  };
  auto take = [&]() -> const Value& {
    if (next >= values.size()) throw std::logic_error("layout has more data items than values");
    return values[next++];
  };
  for (const Item& item : items_) {
    switch (item.kind) {
      case Item::Slash:
        records.emplace_back();
        pending_blanks = 0;
        break;
      case Item::Skip:
        pending_blanks += static_cast<std::size_t>(item.width);
        break;
      case Item::Literal:
        put(item.literal);
        break;
      case Item::Integer: {
        const auto* v = std::get_if<std::int32_t>(&take());
        if (v == nullptr) throw std::logic_error("I item needs an integer value");
        put(format_integer(*v, item.width));
        break;
      }
      case Item::Fixed:
      case Item::Exponent: {
        const auto* v = std::get_if<float>(&take());
        if (v == nullptr) throw std::logic_error("F/E item needs a real value");
        put(item.kind == Item::Fixed ? format_fixed(*v, item.width, item.decimals)
                                     : format_exponent(*v, item.width, item.decimals));
        break;
      }
      case Item::Text: {
        const auto* v = std::get_if<std::string_view>(&take());
        if (v == nullptr) throw std::logic_error("A item needs a text value");
        const auto w = static_cast<std::size_t>(item.width);
        put(v->size() >= w ? std::string(v->substr(0, w)) : std::string(w - v->size(), ' ') + std::string(*v));
        break;
      }
    }
  }
  if (next != values.size()) throw std::logic_error("layout has fewer data items than values");
  return records;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

struct Compact {
  char text[64];
  std::size_t size = 0;
  bool too_long = false;
};

// The field without its blanks; fields longer than any layout of the program
// uses are refused rather than truncated.
Compact strip_blanks(std::string_view field) {
  Compact c;
  for (char ch : field) {
    if (ch == ' ') continue;
    if (c.size == sizeof c.text) {
      c.too_long = true;
      break;
    }
    c.text[c.size++] = ch;
  }
  return c;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void bad_field(std::string_view field) { throw FieldConversionError(0, 0, std::string(field)); }

}  // namespace

float read_real_field(std::string_view field, int decimals) {
  const Compact c = strip_blanks(field);
  if (c.too_long) bad_field(field);
  if (c.size == 0) return 0.0f;
  std::size_t i = 0;
  bool negative = false;
  if (c.text[i] == '+' || c.text[i] == '-') negative = c.text[i++] == '-';
  // Mantissa: digits with at most one point. Fixed buffers: reading a record allocates nothing.
  char digits[sizeof c.text + 1];
  std::size_t ndigits = 0;
  int fraction_digits = 0;
  bool point = false;
  for (; i < c.size; ++i) {
    const char ch = c.text[i];
    if (is_digit(ch)) {
      digits[ndigits++] = ch;
      if (point) ++fraction_digits;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (ndigits == 0) bad_field(field);
  digits[ndigits] = '\0';
  // Exponent: a letter E, D or Q with an optionally signed integer, or a sign
  // directly followed by an integer.
  long exponent = 0;
  if (i < c.size) {
    const char ch = c.text[i];
    const bool letter = ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd' || ch == 'Q' || ch == 'q';
    if (!letter && ch != '+' && ch != '-') bad_field(field);
    if (letter) ++i;
    bool exp_negative = false;
    if (i < c.size && (c.text[i] == '+' || c.text[i] == '-')) exp_negative = c.text[i++] == '-';
    if (i >= c.size) bad_field(field);
    for (; i < c.size; ++i) {
      if (!is_digit(c.text[i])) bad_field(field);
      if (exponent < 100000) exponent = exponent * 10 + (c.text[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  if (!point) fraction_digits = decimals;
  // Decimal to single precision in one correctly rounded step: "[-]DIGITSe[-]EXPONENT" (written
  // by hand: a formatted print of each field would cost as much as the conversion).
  char decimal[sizeof digits + 32];
  char* out = decimal;
  if (negative) *out++ = '-';
  std::memcpy(out, digits, ndigits);
  out += ndigits;
  *out++ = 'e';
  long e = exponent - fraction_digits;
  if (e < 0) {
    *out++ = '-';
    e = -e;
  }
  char reversed[24];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + e % 10);
    e /= 10;
  } while (e > 0);
  while (n > 0) *out++ = reversed[--n];
  *out = '\0';
  errno = 0;
  const float value = std::strtof(decimal, nullptr);
  if (errno == ERANGE && std::isinf(value)) bad_field(field);
  return value;
}

std::int32_t read_integer_field(std::string_view field) {
  const Compact c = strip_blanks(field);
  if (c.too_long) bad_field(field);
  if (c.size == 0) return 0;
  std::size_t i = 0;
  bool negative = false;
  if (c.text[i] == '+' || c.text[i] == '-') negative = c.text[i++] == '-';
  if (i >= c.size) bad_field(field);
  std::int64_t v = 0;
  for (; i < c.size; ++i) {
    if (!is_digit(c.text[i])) bad_field(field);
    v = v * 10 + (c.text[i] - '0');
    if (v > 2147483648LL) bad_field(field);
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) bad_field(field);
  return static_cast<std::int32_t>(v);
}

std::size_t Layout::read(std::string_view record, std::span<ReadValue> out) const {
  std::size_t column = 0;  // 0-based column of the next field
  std::size_t n = 0;
  auto field_at = [&](int width) {
    const std::size_t w = static_cast<std::size_t>(width);
    std::string_view f = column < record.size() ? record.substr(column, w) : std::string_view{};
    return f;  // a short field reads as if padded with blanks
  };
  for (const Item& item : items_) {
    if (item.kind == Item::Slash) break;
    if (item.kind == Item::Skip) {
      column += static_cast<std::size_t>(item.width);
      continue;
    }
    if (item.kind == Item::Literal) {
      column += item.literal.size();
      continue;
    }
    if (n >= out.size()) throw std::logic_error("read layout has more data items than room");
    const std::string_view f = field_at(item.width);
    ReadValue& v = out[n++];
    try {
      switch (item.kind) {
        case Item::Integer: v.integer = read_integer_field(f); break;
        case Item::Fixed:
        case Item::Exponent: v.real = read_real_field(f, item.decimals); break;
        case Item::Text: v.text = f; break;
        default: break;
      }
    } catch (const FieldConversionError&) {
      throw FieldConversionError(static_cast<int>(column) + 1, static_cast<int>(column) + item.width,
                                 std::string(f));
    }
    column += static_cast<std::size_t>(item.width);
  }
  return n;
}

}  // namespace tavek::io
