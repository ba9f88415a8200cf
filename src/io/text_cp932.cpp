#include "io/text_cp932.hpp"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace tavek::io {

std::string to_cp932(std::string_view utf8) {
  // Plain ASCII is the same in both encodings: the common case needs no converter.
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) return std::string(utf8);

  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error("the system has no UTF-8 to code page 932 converter (iconv CP932)");
  // The letter A with ring U+00C5 is written as the angstrom sign U+212B, the
  // form that the converter maps to 0x81F0.
  std::string in;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8.compare(i, 2, "\xC3\x85") == 0) {
      in += "\xE2\x84\xAB";
      i += 1;
    } else {
      in += utf8[i];
    }
  }
  std::string out(in.size() * 2 + 4, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  const int err = errno;
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || src_left != 0) {
    throw std::runtime_error("text has no code page 932 form: \"" + std::string(utf8) +
                             "\" (iconv errno " + std::to_string(err) + ")");
  }
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace tavek::io
