#include <cstdio>

#ifdef TAVEK_COMMAND_LINE
#include "cli/command_line.hpp"
#endif
#include "driver/run.hpp"

// Without arguments the interactive program; with arguments the command line
// (when the build has it).
int main(int argc, char** argv) {
  if (argc <= 1) return tavek::run_program();
#ifdef TAVEK_COMMAND_LINE
  return tavek::cli::run_command_line(argc, argv);
#else
  (void)argv;
  std::fputs("tavek: this build has no command line (TAVEK_COMMAND_LINE=OFF): run it without arguments\n", stderr);
  return 2;
#endif
}
