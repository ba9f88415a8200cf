#include "io/free_form.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "io/read_failure.hpp"
#include "io/records.hpp"

namespace tavek::io {

namespace {

const char* const CONSOLE = "console";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

[[noreturn]] void conversion_failure(std::string_view token) {
  throw FatalReadFailure(ReadFailureKind::InputConversion, CONSOLE,
                             "answer \"" + std::string(token) + "\"");
}

// The digits as a 32-bit integer with the sign, or out of range.
FreeFormInteger integer_value(bool negative, std::string_view digits) {
  constexpr long long LIMIT = 2147483648LL;  // magnitude of the most negative int32
  long long magnitude = 0;
  for (char c : digits) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > LIMIT) return {FreeFormInteger::OutOfRange, 0};
  }
  if (!negative && magnitude == LIMIT) return {FreeFormInteger::OutOfRange, 0};
  return {FreeFormInteger::Value, static_cast<std::int32_t>(negative ? -magnitude : magnitude)};
}

// A real in single precision, truncated toward zero, or out of range when the
// truncation does not fit a 32-bit integer.
FreeFormInteger truncated_real(const std::string& c_number) {
  const float value = std::strtof(c_number.c_str(), nullptr);
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return {FreeFormInteger::OutOfRange, 0};
  return {FreeFormInteger::Value, static_cast<std::int32_t>(value)};
}

// One value token (no blanks, commas or slashes in it) as an integer answer.
FreeFormInteger convert_token(std::string_view token) {
  std::size_t pos = 0;
  const auto at = [&](std::size_t i) { return i < token.size() ? token[i] : '\0'; };
  const auto digits_from = [&](std::size_t start) {
    std::size_t end = start;
    while (is_digit(at(end))) ++end;
    return end;
  };

  bool negative = false;
  if (at(pos) == '+' || at(pos) == '-') negative = token[pos++] == '-';
  const std::size_t int_begin = pos;
  pos = digits_from(pos);
  const std::string_view int_digits = token.substr(int_begin, pos - int_begin);
  std::string_view frac_digits;
  const bool has_point = at(pos) == '.';
  if (has_point) {
    const std::size_t frac_begin = ++pos;
    pos = digits_from(pos);
    frac_digits = token.substr(frac_begin, pos - frac_begin);
  }
  if (int_digits.empty() && frac_digits.empty()) conversion_failure(token);

  std::string exponent;  // sign and digits, empty when there is none
  if (pos < token.size()) {
    if (is_exponent_letter(token[pos])) ++pos;
    else if (token[pos] != '+' && token[pos] != '-') conversion_failure(token);
    if (at(pos) == '+' || at(pos) == '-') exponent += token[pos++];
    const std::size_t exp_begin = pos;
    pos = digits_from(pos);
    if (pos == exp_begin || pos != token.size()) conversion_failure(token);
    exponent += token.substr(exp_begin, pos - exp_begin);
  }

  if (!has_point && exponent.empty()) return integer_value(negative, int_digits);
  std::string c_number = negative ? "-" : "";
  c_number += int_digits.empty() ? std::string_view("0") : int_digits;
  c_number += '.';
  c_number += frac_digits;
  if (!exponent.empty()) c_number += "e" + exponent;
  return truncated_real(c_number);
}

}  // namespace

FreeFormInteger read_free_form_integer(std::istream& console_in) {
  std::string line;
  for (;;) {
    if (!read_record(console_in, line, CONSOLE))
      throw FatalReadFailure(ReadFailureKind::EndOfFile, CONSOLE);
    std::size_t begin = 0;
    while (begin < line.size() && is_blank(line[begin])) ++begin;
    if (begin == line.size()) continue;  // blank line: wait for a value
    if (line[begin] == ',' || line[begin] == '/') return {FreeFormInteger::NoValue, 0};
    std::size_t end = begin;
    while (end < line.size() && !ends_value(line[end])) ++end;
    return convert_token(std::string_view(line).substr(begin, end - begin));
  }
}

}  // namespace tavek::io
