// Helpers of the command-line tests: the command line in-process and the built program in a
// directory, a GF fixture, and a plain CSV split.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tavek::cli::testing {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// run_command_line in this process.
CliRun cli(const std::vector<std::string>& args);

// The built program in `directory` with these arguments (each quoted), standard input empty.
CliRun run_tavek(const std::filesystem::path& directory, const std::vector<std::string>& args);
// The same in a shell that runs `setup` first (e.g. "ulimit -f 1;") and sends standard output
// by `out_redirection` (e.g. "> /dev/full", ">&-"; run.out holds it only for "> .cli-out").
CliRun run_tavek_redirected(const std::filesystem::path& directory, const std::vector<std::string>& args,
                            const std::string& setup, const std::string& out_redirection);

// A GF band directory `dir` with the band file of each record ("26  1 500.123  2.20 -1.50").
void write_gf_fixture(const std::filesystem::path& dir, const std::vector<std::string>& records);

// Lines of a text, each split at `delimiter` (the command line never quotes: no cell holds
// a delimiter, a quote or a line break).
std::vector<std::vector<std::string>> split_rows(const std::string& text, char delimiter);

// The lines of the example (examples/GF): thirty lines of 5100-5999 Å.
std::filesystem::path example_dir();

}  // namespace tavek::cli::testing
