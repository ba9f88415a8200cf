#pragma once
#include <string>
#include <string_view>

namespace tavek::io {

// A text for a message that quotes what a user gave (a file name, a value, a line of a file):
// control bytes (0x00-0x1F, 0x7F), C1 controls and bytes that are not part of valid UTF-8 become
// "\xNN" (two lower-case hex digits), so that the message stays one line and cannot drive the
// terminal. Valid UTF-8 characters are kept, unless `keep_utf8` is false: then every byte outside
// printable ASCII is escaped (for the interactive console, whose text is converted to code page 932).
std::string printable(std::string_view text, bool keep_utf8 = true);

}  // namespace tavek::io
