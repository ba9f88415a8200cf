// Result files whole or absent: runs stopped by signals at random moments, runs writing one
// file at once, files that cannot be created or completed, standard output that cannot be
// written. The built program, run as a user runs it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "cli_test_support.hpp"

extern char** environ;

namespace t = tavek::testing;
using namespace tavek::cli::testing;

namespace {

// A GF band directory of `n` Fe I lines from 5000 Å on, most of them strong enough to be reported.
std::filesystem::path write_line_fixture(const std::filesystem::path& dir, int n) {
  std::vector<std::string> records;
  for (int i = 0; i < n; ++i) {
    char record[64];
    std::snprintf(record, sizeof record, "26  1%8.3f%6.2f%6.2f", 500.0 + 0.17 * i, 0.5 + (i * 37 % 35) / 10.0,
                  -3.0 + (i * 53 % 30) / 10.0);
    records.emplace_back(record);
  }
  write_gf_fixture(dir / "GF", records);
  return dir / "GF";
}

std::vector<std::string> ew_args(const std::filesystem::path& lines, const std::filesystem::path& output,
                                 const std::string& model, const std::string& vturb) {
  return {"ew", "--model", model, "--vturb", vturb, "--range", "5000:6000", "--lines", lines.string(),
          "--format", "csv", "-o", output.string()};
}

// The built program started with these arguments, standard streams on /dev/null, the signals
// the test sends at their default action whatever the test runner ignores.
pid_t spawn_tavek(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string program = TAVEK_EXE;
  std::vector<std::string> words = args;
  std::vector<char*> argv{program.data()};
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed == 0 ? pid : -1;
}

// Names of the files in `dir` whose names end in ".tmp" (the temporary files of -o).
std::vector<std::string> temporary_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") names.push_back(name);
  }
  return names;
}

// A sanitizer build runs some twenty times slower: fewer and shorter runs there (it checks the
// file handling, not the timing).
#ifdef TAVEK_SANITIZED
constexpr bool SANITIZED = true;
constexpr int INTERRUPTED_RUNS = 6, INTERRUPTED_LINES = 40, CONCURRENT_LINES = 20;
#else
constexpr bool SANITIZED = false;
constexpr int INTERRUPTED_RUNS = 21, INTERRUPTED_LINES = 500, CONCURRENT_LINES = 150;
#endif

}  // namespace

// SIGINT, SIGTERM or SIGKILL at a random moment of a run writing -o, with the file absent or
// holding a complete result before: afterwards it is absent or a complete result, never cut.
// SIGINT and SIGTERM leave no temporary file.
TEST(OutputFiles, InterruptedRunsLeaveTheOutputWholeOrAbsent) {
  t::TempDir dir;
  const auto lines = write_line_fixture(dir.path(), INTERRUPTED_LINES);
  const auto reference_file = dir.path() / "reference.csv";
  const auto start = std::chrono::steady_clock::now();
  const CliRun reference = run_tavek(dir.path(), ew_args(lines, reference_file, "all", "2"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string complete = t::read_file_bytes(reference_file);
  if (!SANITIZED) {
    ASSERT_GT(complete.size(), 100000u);  // written in several blocks during the run
  }

  const auto target = dir.path() / "widths.csv";
  std::mt19937 random(20240601);
  std::uniform_real_distribution<double> moment(0.0, 1.1 * seconds);
  const int signals[] = {SIGINT, SIGTERM, SIGKILL};
  int interrupted = 0;
  for (int run = 0; run < INTERRUPTED_RUNS; ++run) {
    const int signal_number = signals[run % 3];
    const bool existed = run % 2 == 1;
    SCOPED_TRACE("run " + std::to_string(run) + ", signal " + std::to_string(signal_number) +
                 (existed ? ", over a complete result" : ", no file before"));
    std::filesystem::remove(target);
    if (existed) t::write_file_bytes(target, complete);
    const pid_t pid = spawn_tavek(ew_args(lines, target, "all", "2"));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal_number);
      ++interrupted;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // finished first
    }
    if (std::filesystem::exists(target))
      EXPECT_TRUE(t::read_file_bytes(target) == complete) << "a cut or mixed result";
    else
      EXPECT_FALSE(existed) << "the complete result before the run was lost";
    const auto left = temporary_files(dir.path());
    if (signal_number != SIGKILL) {
      EXPECT_TRUE(left.empty()) << left.size() << " temporary files left";
    }
    for (const std::string& name : left) std::filesystem::remove(dir.path() / name);
  }
  EXPECT_GE(interrupted, INTERRUPTED_RUNS / 2);
}

// Four runs writing one file at once: each ends with status 0 and the file is the complete
// result of one of them.
TEST(OutputFiles, ConcurrentRunsToOneFileLeaveOneCompleteResult) {
  t::TempDir dir;
  const auto lines = write_line_fixture(dir.path(), CONCURRENT_LINES);
  const std::vector<std::string> vturbs = {"1", "2", "3", "4"};
  std::vector<std::string> results;
  for (const std::string& v : vturbs) {
    const auto file = dir.path() / ("alone-" + v + ".csv");
    ASSERT_EQ(run_tavek(dir.path(), ew_args(lines, file, "all", v)).status, 0);
    results.push_back(t::read_file_bytes(file));
  }
  const auto target = dir.path() / "shared.csv";
  std::vector<pid_t> pids;
  for (const std::string& v : vturbs) pids.push_back(spawn_tavek(ew_args(lines, target, "all", v)));
  for (const pid_t pid : pids) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string shared = t::read_file_bytes(target);
  EXPECT_NE(std::find(results.begin(), results.end(), shared), results.end()) << "not one run's complete result";
  EXPECT_TRUE(temporary_files(dir.path()).empty());
}

// -o that cannot be created is refused before any work (status 2, as a bad option value);
// one that cannot be completed gives status 3 and leaves the file as it was. Either way the
// message names the file and the system's reason.
TEST(OutputFiles, FailuresNameTheFileAndTheReason) {
  struct Case {
    const char* what;
    std::string output;
    const char* setup;  // shell commands before the program
    int status;
    std::vector<std::string> message;
  };
  const Case cases[] = {
      {"missing directory", "missing/out.csv", "", 2, {"-o", "missing/out.csv", "cannot be created", "No such file or directory"}},
      {"a file in place of the directory", "plain/out.csv", "", 2, {"plain/out.csv", "Not a directory"}},
      {"a directory in place of the file", "folder", "", 2, {"folder", "Is a directory"}},
      {"full device", "/dev/full", "", 3, {"/dev/full", "cannot be written", "No space left on device"}},
      // The file size limit stands for a full disk: the write fails part way.
      {"write failing part way", "out.csv", "trap '' XFSZ; ulimit -f 1;", 3, {"out.csv", "cannot be written", "File too large"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t::TempDir dir;
    t::write_file_bytes(dir.path() / "plain", "a file\n");
    std::filesystem::create_directory(dir.path() / "folder");
    t::write_file_bytes(dir.path() / "out.csv", "the previous result\n");
    const CliRun run = run_tavek_redirected(dir.path(), {"models", "show", "dwarf-6000", "--format", "csv", "-o", c.output},
                                            c.setup, "> .cli-out");
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& part : c.message) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    EXPECT_EQ(t::read_file_bytes(dir.path() / "out.csv"), "the previous result\n");
    EXPECT_TRUE(temporary_files(dir.path()).empty());
  }
}

TEST(OutputFiles, ReadOnlyDirectoryIsRefusedWithTheReason) {
  if (geteuid() == 0) GTEST_SKIP() << "run as root: permissions do not apply";
  t::TempDir dir;
  std::filesystem::create_directory(dir.path() / "ro");
  std::filesystem::permissions(dir.path() / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const CliRun run = run_tavek(dir.path(), {"models", "-o", "ro/models.txt"});
  std::filesystem::permissions(dir.path() / "ro", std::filesystem::perms::owner_all);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("ro/models.txt' cannot be created: Permission denied"), std::string::npos) << run.err;
}

// Whatever goes to standard output, a failed write there is status 3 with the reason.
TEST(OutputFiles, StandardOutputThatCannotBeWrittenIsStatusThree) {
  const std::vector<std::vector<std::string>> calls = {
      {"--help"}, {"--version"}, {"ew", "--help"}, {"models"}, {"models", "show", "dwarf-6000", "--format", "json"}};
  const std::pair<const char*, const char*> redirections[] = {{"> /dev/full", "No space left on device"},
                                                              {">&-", "Bad file descriptor"}};
  t::TempDir dir;
  for (const auto& args : calls) {
    for (const auto& [redirection, reason] : redirections) {
      SCOPED_TRACE(args.front() + " " + redirection);
      const CliRun run = run_tavek_redirected(dir.path(), args, "", redirection);
      EXPECT_EQ(run.status, 3);
      EXPECT_NE(run.err.find(std::string("standard output: cannot be written: ") + reason), std::string::npos) << run.err;
    }
  }
}

// Band files of `lines convert --to gf` are replaced through temporary files as well.
TEST(OutputFiles, ConvertedBandFilesAreWholeAndNoTemporaryFileStays) {
  t::TempDir dir;
  const auto lines = write_line_fixture(dir.path(), 200);
  std::filesystem::create_directory(dir.path() / "out");
  t::write_file_bytes(dir.path() / "out" / "GF.51", "an old band file\r\n");
  const CliRun run = run_tavek(dir.path(), {"lines", "convert", lines.string(), "--to", "gf", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(t::read_file_bytes(dir.path() / "out" / "GF.51"), t::read_file_bytes(lines / "GF.51"));
  EXPECT_TRUE(temporary_files(dir.path() / "out").empty());
}
