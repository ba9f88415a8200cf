// `tavek SUBCOMMAND ...`: the scripted use of the program, in English and UTF-8, results on
// standard output (or -o FILE), messages on standard error. Never reads or writes the
// interactive program's TAVEK.OUT or ENHTAV.DAT (an ENHTAV.DAT-format file only by --enh).
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace tavek::cli {

// `args` without the program name. Returns the exit status: 0 done, 2 a refused option or
// value or an input file that cannot be read, 3 output not written completely (the file of -o,
// or `out`: checked at the end, --help and --version too), 4 a failure of the program itself.
// Messages quoting the user's text show control bytes and invalid UTF-8 as \xNN.
int run_command_line(std::vector<std::string> args, std::ostream& out, std::ostream& err);

// On the process's standard streams; a closed standard output fails every write to it.
int run_command_line(int argc, char** argv);

}  // namespace tavek::cli
