// The built program run as a user runs it: in a fresh directory, answers on
// standard input, then the console text and the bytes of TAVEK.OUT compared.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "data/element_table.hpp"
#include "test_support.hpp"

namespace t = tavek::testing;

namespace {

const std::string BANNER_UTF8 =
    "     -------------------------------------------------------\n"
    "     *      作成者　TAVEK 開発チーム                       \n"
    "     *    A Program to Evaluate Spectral Line Strengths    \n"
    "     *      Ver.1  1999.7.3.  RUVOWindows版用              \n"
    "     *      製作者連絡先　tavek-dev@example.org            \n"
    "     -------------------------------------------------------\n";

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string abundance_file() {
  std::string text = "TEST STAR\r\n";
  for (const auto& e : tavek::builtin_element_table()) text += std::string(e.symbol, 2) + "\r\n";
  return text;
}

struct UserRun {
  t::TempDir dir;
  t::RunResult result;
  explicit UserRun(const std::string& answers, bool with_abundances = true, bool with_gf = true) {
    if (with_abundances) t::write_file_bytes(dir.path() / "ENHTAV.DAT", abundance_file());
    if (with_gf) std::filesystem::create_directory(dir.path() / "GF");
    result = t::run_program(dir.path(), answers);
  }
  void rerun(const std::string& answers) { result = t::run_program(dir.path(), answers); }
  bool console_has(const std::string& utf8) const { return result.console.find(t::cp932(utf8)) != std::string::npos; }
  std::size_t console_count(const std::string& utf8) const {
    const std::string needle = t::cp932(utf8);
    std::size_t n = 0;
    for (auto p = result.console.find(needle); p != std::string::npos; p = result.console.find(needle, p + 1)) ++n;
    return n;
  }
};

const std::string RULE = "      ---------------------------------------------";

}  // namespace

TEST(ProgramRun, BannerOnConsoleAndInFile) {
  UserRun run("2.0\n1\n8\n5000.5\n5000.\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.console.substr(0, t::cp932(BANNER_UTF8).size()), t::cp932(BANNER_UTF8));
  EXPECT_EQ(run.result.output_file.substr(0, t::cp932(crlf(BANNER_UTF8)).size()), t::cp932(crlf(BANNER_UTF8)));
}

TEST(ProgramRun, WindowWithoutLinesGivesHeadingThenClosingRule) {
  UserRun run("2.0\n1\n8\n5000.5\n5000.\n");
  ASSERT_EQ(run.result.exit_status, 0);
  const std::string tail = crlf("\n\n" + RULE + "\n       No  Elm Ion  Wave(A)  log gf  EP(eV)  EW(mA)\n" + RULE + "\n" + RULE + "\n\n");
  ASSERT_GE(run.result.output_file.size(), tail.size());
  EXPECT_EQ(run.result.output_file.substr(run.result.output_file.size() - tail.size()), tail);
  // The console ends with the progress notice and the closing rule.
  EXPECT_TRUE(run.console_has("\n\n\n  ただ今、計算中。しばらくお待ちください。\n\n\n" + RULE + "\n\n"));
  // The file holds, in order: banner, model header, model table, abundance table, heading.
  const auto& f = run.result.output_file;
  const auto model = f.find("            T(eff) =   6000     log g =  4.5\r\n");
  const auto table = f.find("     1    -20.0000       3170.9      10.2172     2.00\r\n");
  const auto abund = f.find("                == Abundances ==  log N(H)=12.00 \r\n");
  ASSERT_NE(model, std::string::npos);
  EXPECT_LT(model, table);
  EXPECT_LT(table, abund);
  EXPECT_LT(abund, f.find("       No  Elm Ion"));
}

TEST(ProgramRun, MicroturbulenceAnswers) {
  struct Case { const char* answers; const char* echo; std::size_t complaints; };
  const Case cases[] = {{"2\n", "  OK.  Microturbulent Velocity  =   0.20 km/s", 0},
                        {"25\n", "  OK.  Microturbulent Velocity  =   2.50 km/s", 0},
                        {"100\n", "  OK.  Microturbulent Velocity  =  10.00 km/s", 0},
                        {"\n", "  OK.  Microturbulent Velocity  =   0.00 km/s", 0},
                        {"10.01\n-0.1\n0.0\n", "  OK.  Microturbulent Velocity  =   0.00 km/s", 2}};
  for (const Case& c : cases) {
    UserRun run(std::string(c.answers) + "1\n8\n5000.5\n5000.\n");
    EXPECT_EQ(run.result.exit_status, 0) << c.answers;
    EXPECT_TRUE(run.console_has(std::string("\n\n") + c.echo + "\n\n")) << c.answers;
    EXPECT_EQ(run.console_count("\n   適切な値をお願いします \n"), c.complaints);
    EXPECT_EQ(run.console_count(" 小規模乱流速度 microturblence (km/s) を入力してください\n"), c.complaints + 1);
    // The table shows the accepted value at every depth.
    const std::string echo = c.echo;
    const std::string vturb = "   " + echo.substr(echo.size() - 11, 6);  // 1X,F8.2 at the row's end
    std::size_t rows = 0;
    for (auto p = run.result.output_file.find(vturb + "\r\n"); p != std::string::npos;
         p = run.result.output_file.find(vturb + "\r\n", p + 1))
      ++rows;
    EXPECT_EQ(rows, 20u) << c.answers;
  }
}

TEST(ProgramRun, FatalReadFailuresEndTheRunWithStatusTwo) {
  UserRun bad("abc\n");
  EXPECT_EQ(bad.result.exit_status, 2);
  EXPECT_TRUE(bad.console_has("input conversion error on the console"));
  EXPECT_EQ(bad.result.output_file, t::cp932(crlf(BANNER_UTF8)));  // what was written stays

  UserRun eof("2.0\n1\n");
  EXPECT_EQ(eof.result.exit_status, 2);
  EXPECT_TRUE(eof.console_has("end of file on the console"));

  UserRun model_bad("2.0\n3x\n");
  EXPECT_EQ(model_bad.result.exit_status, 2);
  EXPECT_TRUE(model_bad.console_has("input conversion error on the console"));
}

TEST(ProgramRun, MissingAbundanceFileEndsAfterTheModel) {
  UserRun run("2.0\n1\n8\n5000.5\n5000.\n", /*with_abundances=*/false);
  EXPECT_EQ(run.result.exit_status, 2);
  EXPECT_TRUE(run.console_has("end of file on file ENHTAV.DAT"));
  EXPECT_TRUE(std::filesystem::exists(run.dir.path() / "ENHTAV.DAT"));  // created empty
  const auto& f = run.result.output_file;
  const std::string last_row = "    20      1.6728       9619.0      15.7192     2.00\r\n";
  ASSERT_GE(f.size(), last_row.size());
  EXPECT_EQ(f.substr(f.size() - last_row.size()), last_row);  // banner, model header and table only
}

TEST(ProgramRun, MissingLineDirectoryIsAnOpenFailure) {
  UserRun run("2.0\n1\n8\n5000.5\n5000.\n", true, /*with_gf=*/false);
  EXPECT_EQ(run.result.exit_status, 2);
  EXPECT_TRUE(run.console_has("open failure on file GF/GF.51"));
}

TEST(ProgramRun, OldOutputFileIsReplaced) {
  UserRun run("2.0\n1\n8\n5000.5\n5000.\n");
  const std::string first = run.result.output_file;
  t::write_file_bytes(run.dir.path() / "TAVEK.OUT", first + std::string(100000, 'x'));
  run.rerun("2.0\n1\n8\n5000.5\n5000.\n");
  EXPECT_EQ(run.result.output_file, first);
  run.rerun("abc\n");  // a shorter run leaves no trace of the longer old contents
  EXPECT_EQ(run.result.output_file, t::cp932(crlf(BANNER_UTF8)));
}

// Giant 30000 K: a strong Fe II line at 850 nm whose optical depth turns
// non-positive above the deepest flux node is left out and counted once on the
// console; a line at 500 nm is computed as usual.
TEST(ProgramRun, HotModelLinesWithoutUsableOpticalDepthAreCounted) {
  UserRun run("", true, true);
  t::write_file_bytes(run.dir.path() / "GF" / "GF.86", "26  2 850.000  3.00  2.00\r\n26  2 850.010  3.00  2.00\r\n");
  t::write_file_bytes(run.dir.path() / "GF" / "GF.51", "26  2 500.000  3.00  0.00\r\n");
  run.rerun("2.0\n2\n1\n5000.5\n8500.5\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(run.console_has("  注意：     2 本の線は省略しました。"));
  EXPECT_EQ(run.result.output_file.find("8500.00"), std::string::npos);
  EXPECT_NE(run.result.output_file.find("   26   Fe 2   5000.00"), std::string::npos);
  EXPECT_EQ(run.result.output_file.find("*ERROR*"), std::string::npos);

  UserRun cool("2.0\n1\n8\n5000.5\n5000.\n");
  EXPECT_FALSE(cool.console_has("本の線は省略しました"));
}

// Giant 6000 K: Ca II K made a hundred times stronger than in nature has wings
// beyond the widest profile grid; it is reported, and its width is said on the
// console to be a lower limit. Ca II H at its own gf is resolved.
TEST(ProgramRun, UnresolvedStrongLinesAreCounted) {
  UserRun run("", true, true);
  t::write_file_bytes(run.dir.path() / "GF" / "GF.40", "20  2 393.366  0.00  2.00\r\n20  2 396.847  0.00 -0.17\r\n");
  run.rerun("2.0\n2\n8\n3900.5\n3999.\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(run.console_has("  注意：     1 本の強い線は、線の翼が中心から 1000Å を越えるため、等価幅は下限値です"));
  EXPECT_NE(run.result.output_file.find("   20   Ca 2   3933.66    2.00    0.00"), std::string::npos);
  EXPECT_NE(run.result.output_file.find("   20   Ca 2   3968.47"), std::string::npos);
}

// Hostile console lines go through the same reading rules: a value or a clear failure.
TEST(ProgramRun, HostileAnswers) {
  struct Case { std::string answers; int status; const char* console; };
  const Case cases[] = {
      {std::string(10000, '1') + "\n2.0\n1\n8\n5000.5\n5000.\n", 0, "   適切な値をお願いします "},  // 111111111.1 refused
      {"2.0" + std::string(10000, ' ') + "x\n1\n8\n5000.5\n5000.\n", 0, "Microturbulent Velocity  =   2.00"},
      {std::string("2\0.0\n", 5), 2, "input conversion error on the console"},
      {"\xFF\xFE\n", 2, "input conversion error on the console"},
      {"2.0\r\n1\r\n8\r\n5000.5\r\n5000.\r\n", 0, "Microturbulent Velocity  =   2.00"},
      {"2.0\n1\n8\n5000.5\r5000.\n", 2, "input conversion error on the console"},  // a lone CR is a character
  };
  for (const Case& c : cases) {
    UserRun run(c.answers);
    EXPECT_EQ(run.result.exit_status, c.status) << c.console;
    EXPECT_TRUE(run.console_has(c.console)) << c.console;
  }
}

// An output file that cannot be created ends the run before the banner.
TEST(ProgramRun, OutputFileThatCannotBeCreated) {
  t::TempDir dir;
  std::filesystem::create_directory(dir.path() / "TAVEK.OUT");
  const t::RunResult run = t::run_program(dir.path(), "2.0\n1\n8\n5000.5\n5000.\n");
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.console.find("open failure on file TAVEK.OUT"), std::string::npos);
  EXPECT_EQ(run.console.find("-----"), std::string::npos);  // no banner
}

namespace {
std::string band_record(int z, int stage, float nm, float log_gf) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%2d  %1d%8.3f%6.2f%6.2f\r\n", z, stage, nm, 0.0f, log_gf);
  return buf;
}
}  // namespace

// Records the run leaves unread, files out of wavelength order and files created
// empty are said on the console; TAVEK.OUT holds what the run computed.
TEST(ProgramRun, NoticesOfUnreadRecordsAndCreatedFiles) {
  std::string capped;
  for (int i = 0; i < 10000; ++i) capped += band_record(26, 1, 510.0f + 0.0009f * static_cast<float>(i), -9.0f);
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string answers;
    std::vector<std::string> notices;  // in this order, after the closing rule
    const char* row_absent;
  };
  const Case cases[] = {
      {"10,001 records, the last a strong line",
       {{"GF/GF.52", capped + band_record(26, 1, 519.9f, 0.0f)}},
       "2.0\n1\n8\n5100.5\n5199.\n",
       {"  注意： GF/GF.52 の 10000 件を超える 1 件のレコードは読みませんでした (波長域内 1 本)。\n"
        "  (records beyond 10000 per file not read: 1, lines in the window: 1).\n"},
       "5199.00"},
      {"a line above the window before a line in it",
       {{"GF/GF.51", band_record(26, 1, 504.0f, 0.0f) + band_record(26, 1, 505.1f, 0.0f) +
                         band_record(26, 1, 504.5f, 0.0f)}},
       "2.0\n1\n8\n5000.5\n5050.\n",
       {"  注意： 波長域の上限を超える線で読込みを終えたため、その後の線は読みませんでした: GF/GF.51 (波長域内 1 本)\n"
        "  (lines of the window after the first line above it not read).\n",
        "  注意： GF/GF.51 は 3 件目のレコードから波長順になっていません (records out of wavelength order from record 3).\n"},
       "5045.00"},
  };
  for (const Case& c : cases) {
    UserRun run("", true, true);
    for (const auto& [name, text] : c.files) t::write_file_bytes(run.dir.path() / name, text);
    run.rerun(c.answers);
    EXPECT_EQ(run.result.exit_status, 0) << c.what;
    const std::string closing = t::cp932(RULE + "\n\n");
    ASSERT_NE(run.result.console.find(closing), std::string::npos) << c.what;
    std::string expected_tail = closing;
    for (const std::string& n : c.notices) expected_tail += t::cp932(n);
    ASSERT_GE(run.result.console.size(), expected_tail.size()) << c.what;
    EXPECT_EQ(run.result.console.substr(run.result.console.size() - expected_tail.size()), expected_tail) << c.what;
    EXPECT_EQ(run.result.output_file.find(c.row_absent), std::string::npos) << c.what;
  }
}

TEST(ProgramRun, FilesCreatedEmptyAreSaidWhenCreated) {
  UserRun run("2.0\n1\n8\n5000.5\n5199.\n", /*with_abundances=*/false);
  EXPECT_EQ(run.result.exit_status, 2);
  const std::string created = t::cp932("  注意： ENHTAV.DAT がないので、空のファイルを作りました (ENHTAV.DAT not found: created empty).\n");
  EXPECT_EQ(run.result.console.substr(0, created.size() + t::cp932(BANNER_UTF8).size()), created + t::cp932(BANNER_UTF8));
  EXPECT_TRUE(run.console_has("end of file on file ENHTAV.DAT (line 1)"));

  t::write_file_bytes(run.dir.path() / "ENHTAV.DAT", abundance_file());
  t::write_file_bytes(run.dir.path() / "GF" / "GF.51", band_record(26, 1, 500.0f, 0.0f));
  run.rerun("2.0\n1\n8\n5000.5\n5199.\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_FALSE(run.console_has("ENHTAV.DAT がない"));
  // Only the missing band file, just before the progress notice.
  EXPECT_TRUE(run.console_has("  波長の上限は　＝ \n"
                              "  注意： GF/GF.52 がないので、空のファイルを作りました (GF/GF.52 not found: created empty).\n"
                              "\n\n  ただ今、計算中。"));
  EXPECT_EQ(run.console_count("がないので"), 1u);
}

// A directory in place of an input file or of standard input: a read that
// cannot be completed, status 2, the file or the console named.
TEST(ProgramRun, DirectoryInPlaceOfAnInput) {
  struct Case { const char* directory; const char* redirection; const char* report; };
  const Case cases[] = {
      {"ENHTAV.DAT", "< answers", "*** 実行を中止しました: read error on file ENHTAV.DAT (Is a directory)"},
      {"GF/GF.51", "< answers", "*** 実行を中止しました: read error on file GF/GF.51 (Is a directory)"},
      {"stdin", "< stdin", "*** 実行を中止しました: read error on the console (Is a directory)"},
  };
  for (const Case& c : cases) {
    t::TempDir dir;
    std::filesystem::create_directory(dir.path() / "GF");
    std::filesystem::create_directory(dir.path() / c.directory);
    if (!std::filesystem::exists(dir.path() / "ENHTAV.DAT")) t::write_file_bytes(dir.path() / "ENHTAV.DAT", abundance_file());
    t::write_file_bytes(dir.path() / "answers", "2.0\n1\n8\n5000.5\n5099.\n");
    const t::RunResult result = t::run_program_redirected(dir.path(), c.redirection);
    EXPECT_EQ(result.exit_status, 2) << c.directory;
    EXPECT_NE(result.console.find(t::cp932(std::string(" ") + c.report + "\n")), std::string::npos) << c.directory;
  }
}

// A closed standard input is the end of the console's input: the abundance
// file opened first never stands in for it.
TEST(ProgramRun, ClosedStandardInputIsTheEndOfTheAnswers) {
  t::TempDir dir;
  t::write_file_bytes(dir.path() / "ENHTAV.DAT", "3.0\r\n" + abundance_file());
  const t::RunResult result = t::run_program_redirected(dir.path(), "<&-");
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.console.find("end of file on the console"), std::string::npos);
  EXPECT_EQ(result.console.find("Microturbulent Velocity"), std::string::npos);
  EXPECT_EQ(result.output_file, t::cp932(crlf(BANNER_UTF8)));
}

// A second run in the same folder while the first waits for its answers is refused (status 2)
// before it changes TAVEK.OUT, which the first run has written through up to its banner.
TEST(ProgramRun, SecondRunInTheSameFolderIsRefusedWhileTheFirstRuns) {
  t::TempDir dir;
  t::write_file_bytes(dir.path() / "ENHTAV.DAT", abundance_file());
  std::filesystem::create_directory(dir.path() / "GF");
  const std::string command = "cd '" + dir.path().string() + "' && exec '" + TAVEK_EXE + "' > first-console";
  FILE* first = popen(command.c_str(), "w");  // the first run's answers
  ASSERT_NE(first, nullptr);
  const std::string banner = t::cp932(crlf(BANNER_UTF8));
  for (int i = 0; i < 1000 && t::read_file_bytes(dir.path() / "TAVEK.OUT") != banner; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(t::read_file_bytes(dir.path() / "TAVEK.OUT"), banner);

  const t::RunResult second = t::run_program(dir.path(), "2.0\n1\n8\n5000.5\n5000.\n");
  EXPECT_EQ(second.exit_status, 2);
  EXPECT_EQ(second.console, t::cp932(" *** 実行を中止しました: open failure on file TAVEK.OUT (in use by another run "
                                     "of the program in this folder)\n"));
  EXPECT_EQ(second.output_file, banner);

  std::fputs("2.0\n1\n8\n5000.5\n5000.\n", first);
  const int status = pclose(first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(t::run_program(dir.path(), "2.0\n1\n8\n5000.5\n5000.\n").exit_status, 0);  // the lock went with the run
}

// Console text that cannot be written (a full device, a closed standard output): TAVEK.OUT is
// written as usual, then the run ends with status 3 and says why on standard error.
TEST(ProgramRun, ConsoleThatCannotBeWrittenIsStatusThree) {
  const std::string answers = "2.0\n1\n8\n5000.5\n5000.\n";
  const UserRun usual(answers);
  const std::pair<const char*, const char*> cases[] = {{"> /dev/full", "No space left on device"},
                                                       {">&-", "Bad file descriptor"}};
  for (const auto& [redirection, reason] : cases) {
    UserRun run("");
    t::write_file_bytes(run.dir.path() / "answers", answers);
    const std::string command = "cd '" + run.dir.path().string() + "' && '" + TAVEK_EXE + "' < answers " +
                                redirection + " 2> errors";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << redirection << " " << status;
    EXPECT_EQ(t::read_file_bytes(run.dir.path() / "errors"),
              std::string("tavek: the console text could not be written to standard output (") + reason + ")\n");
    EXPECT_EQ(t::read_file_bytes(run.dir.path() / "TAVEK.OUT"), usual.result.output_file) << redirection;
  }
}
