// Helpers shared by the format readers (see reader_support.hpp). Numbers are converted with
// std::from_chars, correctly rounded, straight to the type stored (float for EP, log gf and
// damping; double for wavelengths and energies in cm^-1).
#include "formats/reader_support.hpp"

#include <cerrno>
#include <cmath>
#include <limits>

#include "io/number_text.hpp"
#include <charconv>
#include <cstdio>
#include <cstring>

namespace tavek::formats::detail {

bool is_standard_input(const std::filesystem::path& path) { return path.native().size() == 1 && path.native()[0] == '-'; }

namespace {
std::string os_reason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// Line and column (1-based) of byte `offset` of `bytes`, counting LF, CR LF and a lone CR as
// line ends, as split_text does.
std::pair<int, int> position_of(std::string_view bytes, std::size_t offset) {
  int line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
      ++line;
      start = i + 1;
    }
  }
  return {line, static_cast<int>(offset - start) + 1};
}
}  // namespace

void refuse_binary(std::string_view bytes, const std::string& name) {
  const void* nul = std::memchr(bytes.data(), 0, bytes.size());
  if (nul == nullptr) return;
  const auto [line, column] = position_of(bytes, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
  fail(name, line, column, "a NUL byte (binary data, not a text file)");
}

TextFile read_text_file(const std::filesystem::path& path) {
  const bool standard_input = is_standard_input(path);
  const std::string name = standard_input ? std::string("standard input") : path.string();
  std::error_code ec;
  if (!standard_input && std::filesystem::is_directory(path, ec)) fail(name, 0, 0, "is a directory, not a file");
  errno = 0;
  std::FILE* file = standard_input ? stdin : std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) fail(name, 0, 0, "cannot open the file" + os_reason(errno));
  struct Closer {
    std::FILE* f;
    bool owned;
    ~Closer() {
      if (owned) std::fclose(f);
    }
  } closer{file, !standard_input};
  std::string bytes;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    bytes.append(chunk.data(), n);
    if (std::memchr(chunk.data(), 0, n)) refuse_binary(bytes, name);
    if (n < chunk.size()) break;
  }
  if (std::ferror(file)) fail(name, 0, 0, "cannot be read" + os_reason(errno));
  if (standard_input) std::clearerr(file);
  return split_text(bytes, name);
}

TextFile split_text(std::string_view bytes, std::string name) {
  TextFile f;
  f.name = std::move(name);
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  if (bytes.substr(0, BOM.size()) == BOM) {
    bytes.remove_prefix(BOM.size());
    f.byte_order_mark = true;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n' && bytes[i] != '\r') continue;
    f.lines.emplace_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) f.lines.emplace_back(bytes.substr(start));
  return f;
}

void fail(const std::string& file, int line, int column, const std::string& message) {
  throw LineListError(file, line, column, message);
}

std::vector<Token> split_whitespace(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    tokens.push_back({line.substr(start, i - start), static_cast<int>(start) + 1});
  }
  return tokens;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

namespace {

// The token rewritten for from_chars (no leading '+', Fortran D exponent as e), or nothing
// when its shape is not a number.
std::optional<std::string> normalised_number(std::string_view t) {
  if (t.empty() || t.size() > 64) return std::nullopt;
  std::string s;
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') {
    if (t[i] == '-') s += '-';
    ++i;
  }
  int digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      s += c;
    } else if (c == '.' && !point) {
      point = true;
      s += c;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size()) {
    const char c = t[i];
    if (c != 'e' && c != 'E' && c != 'd' && c != 'D') return std::nullopt;
    s += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) s += t[i++];
    if (i >= t.size()) return std::nullopt;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      s += t[i];
    }
  }
  return s;
}

template <typename T>
std::optional<T> parse_as(std::string_view text) {
  const auto s = normalised_number(text);
  if (!s) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), value);
  if (ec != std::errc{} || end != s->data() + s->size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> parse_double(std::string_view text) { return parse_as<double>(text); }
std::optional<float> parse_float(std::string_view text) { return parse_as<float>(text); }

namespace {
template <typename T>
T checked_field(std::string_view text, const FieldSite& site, std::string_view what, const char* range) {
  if (const auto v = parse_as<T>(text)) return *v;
  std::string quoted(1, '"');  // (built step by step: GCC 12 warns falsely on "..." + string&&)
  quoted.append(text).push_back('"');
  if (normalised_number(text))  // the shape of a number: its value is what does not fit
    fail(site.file, site.line, site.column, std::string(what) + " " + quoted + " is out of the range of " + range);
  fail(site.file, site.line, site.column, "malformed " + std::string(what) + " " + quoted);
}
}  // namespace

double number_field(std::string_view text, const FieldSite& site, std::string_view what) {
  return checked_field<double>(text, site, what, "a double-precision number (magnitude 4.9e-324 to 1.8e308, or 0)");
}
int decimals_of(std::string_view number) {
  number = trim(number);
  if (number.find_first_of("eEdD") != std::string_view::npos) return -1;
  const std::size_t point = number.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

std::string number_text(double value) { return io::shortest(value); }

float float_value(double value, const FieldSite& site, std::string_view what) {
  if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max())))
    fail(site.file, site.line, site.column, std::string(what) + " " + number_text(value) + " is out of the range of a single-precision number");
  return static_cast<float>(value);
}

float float_field(std::string_view text, const FieldSite& site, std::string_view what) {
  return checked_field<float>(text, site, what, "a single-precision number (magnitude 1.4e-45 to 3.4e38, or 0)");
}

bool is_species_heading_word(std::string_view word) {
  constexpr std::string_view SPECIES = "Species";
  return word == "Elm" || (word.size() >= 4 && SPECIES.starts_with(word));
}

}  // namespace tavek::formats::detail
