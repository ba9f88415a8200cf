#pragma once
#include <string>
#include <string_view>

namespace tavek::io {

// Converts UTF-8 text (as the literals stand in the source) to its code page 932
// (Shift_JIS) bytes. Throws std::runtime_error naming the text if a character has
// no code page 932 form.
std::string to_cp932(std::string_view utf8);

}  // namespace tavek::io
