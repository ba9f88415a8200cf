#include "cli_test_support.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "cli/command_line.hpp"

namespace tavek::cli::testing {

CliRun cli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CliRun run;
  run.status = run_command_line(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

CliRun run_tavek(const std::filesystem::path& directory, const std::vector<std::string>& args) {
  return run_tavek_redirected(directory, args, "", "> .cli-out");
}

CliRun run_tavek_redirected(const std::filesystem::path& directory, const std::vector<std::string>& args,
                            const std::string& setup, const std::string& out_redirection) {
  std::string command = "cd '" + directory.string() + "' && " + setup + " '" + std::string(TAVEK_EXE) + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " < /dev/null " + out_redirection + " 2> .cli-err";
  const int status = std::system(command.c_str());
  CliRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = tavek::testing::read_file_bytes(directory / ".cli-out");
  run.err = tavek::testing::read_file_bytes(directory / ".cli-err");
  std::error_code ec;
  std::filesystem::remove(directory / ".cli-out", ec);
  std::filesystem::remove(directory / ".cli-err", ec);
  return run;
}

void write_gf_fixture(const std::filesystem::path& dir, const std::vector<std::string>& records) {
  std::filesystem::create_directories(dir);
  std::map<int, std::string> bands;
  for (const std::string& r : records) {
    const double nm = std::stod(r.substr(6, 8));
    bands[static_cast<int>(nm * 10.0) / 100 + 1] += r + "\r\n";
  }
  for (const auto& [band, text] : bands)
    tavek::testing::write_file_bytes(dir / ("GF." + std::to_string(band)), text);
}

std::vector<std::vector<std::string>> split_rows(const std::string& text, char delimiter) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = line.find(delimiter, start);
      cells.push_back(line.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    rows.push_back(cells);
  }
  return rows;
}

std::filesystem::path example_dir() { return std::filesystem::path(TAVEK_SOURCE_DIR) / "examples"; }

}  // namespace tavek::cli::testing
