// The build-time code page 932 table against the system's converter (glibc
// iconv), and the conversion of whole texts.
#include "io/text_cp932.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <stdexcept>
#include <string>

namespace tavek::io {
namespace {

std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

// iconv's code page 932 bytes of a UTF-8 text, or "" when it has none.
std::string iconv_cp932(std::string in) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(16, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size(), dst_left = out.size();
  const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || src_left != 0) return "";
  out.resize(out.size() - dst_left);
  return out;
}

TEST(TextCp932, TableAgreesWithIconv) {
  if (iconv_cp932("A") != "A") GTEST_SKIP() << "this system's iconv has no code page 932 converter";
  char32_t previous = 0;
  for (const Cp932Character& e : cp932_characters()) {
    EXPECT_GT(e.code_point, previous) << "table not sorted";
    previous = e.code_point;
    // The letter A with ring is written as the angstrom sign, its code page 932 form.
    const std::string expected = iconv_cp932(utf8_of(e.code_point == 0xC5 ? U'\u212B' : e.code_point));
    EXPECT_EQ(std::string({static_cast<char>(e.lead), static_cast<char>(e.trail)}), expected)
        << "U+" << std::hex << static_cast<unsigned>(e.code_point);
  }
}

TEST(TextCp932, ConvertsTextsAndRefusesOthers) {
  const std::string text = "  波長の下限は　＝ 3400.5 Å";
  EXPECT_EQ(to_cp932(text), "  \x94\x67\x92\xB7\x82\xCC\x89\xBA\x8C\xC0\x82\xCD\x81\x40\x81\x81 3400.5 \x81\xF0");
  EXPECT_EQ(to_cp932(""), "");
  const char* refused[] = {
      "\xF0\x9F\x98\x80",  // a character without a code page 932 form
      "\xE6\xBC\xA2",      // 漢: in code page 932, not among the program's texts
      "\xE6\xB3",          // cut short
      "\x81",              // continuation byte alone
      "a\xE3\x80z",        // bad continuation
  };
  for (const char* r : refused) EXPECT_THROW(to_cp932(r), std::runtime_error) << r;
}

}  // namespace
}  // namespace tavek::io
