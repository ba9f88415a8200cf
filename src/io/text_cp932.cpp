// Code page 932 (Shift_JIS) bytes of the program's UTF-8 texts, from a table
// made when the program is built (no converter of the system is needed).
#include "io/text_cp932.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tavek::io {

namespace {

[[noreturn]] void refuse(std::string_view utf8, const std::string& why) {
  throw std::runtime_error("text has no code page 932 form: \"" + std::string(utf8) + "\" (" + why + ")");
}

// The code point of the UTF-8 sequence starting at utf8[i]; i moves past it.
char32_t decode(std::string_view utf8, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  const unsigned char lead = byte(i);
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > utf8.size()) refuse(utf8, "malformed UTF-8");
  char32_t c = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) refuse(utf8, "malformed UTF-8");
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return c;
}

}  // namespace

std::string to_cp932(std::string_view utf8) {
  const std::span<const Cp932Character> table = cp932_characters();
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    const char32_t c = decode(utf8, i);
    const auto it = std::lower_bound(table.begin(), table.end(), c,
                                     [](const Cp932Character& e, char32_t v) { return e.code_point < v; });
    if (it == table.end() || it->code_point != c) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      refuse(utf8, std::string(code) + " is not among the characters of the program's texts");
    }
    out += static_cast<char>(it->lead);
    out += static_cast<char>(it->trail);
  }
  return out;
}

}  // namespace tavek::io
