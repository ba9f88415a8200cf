#pragma once
#include <filesystem>
#include <istream>
#include <ostream>

namespace tavek {

// Exit status of a run that could not write its output file completely.
inline constexpr int OUTPUT_WRITE_EXIT_STATUS = 3;
// Exit status of a run stopped by a failure of the program itself (out of memory ...).
inline constexpr int INTERNAL_FAILURE_EXIT_STATUS = 4;

// One whole run: console on `console_in`/`console_out`, files relative to
// `directory`. TAVEK.OUT is locked for the run (a second run in the same folder is refused as
// an open failure, before anything is written) and written through, line by line. Returns the
// exit status: 0 after a complete run, 2 after a fatal read failure (reported on the console),
// 3 when the output file could not be written, 4 on a failure of the program itself.
int run(std::istream& console_in, std::ostream& console_out, const std::filesystem::path& directory);

// The run on the process's console and working directory; status 3 as well when the console
// text could not be written to standard output (said on standard error).
int run_program();

}  // namespace tavek
