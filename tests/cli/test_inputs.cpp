// Inputs as users hand them over: pipes, process substitution, FIFOs, standard input, devices
// that never end; files the program writes read back as input; hints that name real options.
// Every shell run is bounded by `timeout`, so a hang fails the test instead of the suite.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli_test_support.hpp"

namespace tavek::cli::testing {
namespace {

// `script` under bash in `dir`, with "$TAVEK" the built program, at most 60 s.
CliRun shell(const std::filesystem::path& dir, const std::string& script) {
  tavek::testing::write_file_bytes(dir / ".script", "TAVEK='" + std::string(TAVEK_EXE) + "'\n" + script + "\n");
  const std::string command = "cd '" + dir.string() + "' && timeout -k 5 60 bash .script < /dev/null > .out 2> .err";
  const int status = std::system(command.c_str());
  CliRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = tavek::testing::read_file_bytes(dir / ".out");
  run.err = tavek::testing::read_file_bytes(dir / ".err");
  return run;
}

int count_lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// A MOOG list of `n` Fe I lines, one every 0.01 Å from 4000 Å.
std::string big_moog(int n) {
  std::string text = "twenty thousand lines\n";
  char buf[96];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%10.3f%10.1f%10.3f%10.3f\n", 4000.0 + 0.01 * i, 26.0, 2.0 + 0.0001 * (i % 1000), -1.5);
    text += buf;
  }
  return text;
}

class Inputs : public ::testing::Test {
 protected:
  tavek::testing::TempDir dir;
};

// A pipe cannot be read twice: detection and reading work on the one reading.
TEST_F(Inputs, PipesProcessSubstitutionAndStandardInputReadEveryLine) {
  tavek::testing::write_file_bytes(dir.path() / "big.moog", big_moog(20000));
  tavek::testing::write_file_bytes(dir.path() / "small.csv", "wavelength,element,ion,ep,loggf\n5000.1,Fe,1,2.0,-1\n");
  for (const char* script : {"cat big.moog | \"$TAVEK\" lines convert - --to csv",
                             "\"$TAVEK\" lines convert <(cat big.moog) --to csv",
                             "\"$TAVEK\" lines convert /dev/stdin --to csv < big.moog"}) {
    const CliRun run = shell(dir.path(), script);
    EXPECT_EQ(run.status, 0) << script << "\n" << run.err;
    EXPECT_EQ(count_lines(run.out), 20001) << script;
  }
  const CliRun csv = shell(dir.path(), "cat small.csv | \"$TAVEK\" lines convert /dev/stdin --to csv");
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(count_lines(csv.out), 2);
}

// A FIFO is read like a pipe; a device that never ends is refused at its first byte.
TEST_F(Inputs, FifosAndEndlessDevicesNeverHang) {
  tavek::testing::write_file_bytes(dir.path() / "big.moog", big_moog(2000));
  const CliRun fifo = shell(dir.path(), "mkfifo f && (cat big.moog > f &) && \"$TAVEK\" lines convert f --to csv");
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_EQ(count_lines(fifo.out), 2001);
  tavek::testing::write_file_bytes(dir.path() / "m.csv", "wavelength,element,ion,ep,loggf,ew\n5000.1,Fe,1,2.0,-1,40\n");
  for (const char* script :
       {"\"$TAVEK\" ew --model dwarf-6000 --vturb 2 --range 5000:5100 --lines /dev/zero",
        "\"$TAVEK\" abund --model dwarf-6000 --vturb 2 --measured /dev/zero",
        "\"$TAVEK\" ew --model-file /dev/zero --vturb 2 --range 5000:5100 --lines m.csv",
        "\"$TAVEK\" ew --model dwarf-6000 --vturb 2 --range 5000:5100 --lines m.csv --enh /dev/zero",
        "\"$TAVEK\" < /dev/zero",
        "ln -sf /dev/zero ENHTAV.DAT && printf '2.0\\n1\\n8\\n' | \"$TAVEK\""}) {
    const CliRun run = shell(dir.path(), script);
    EXPECT_EQ(run.status, 2) << script << "\n" << run.err << run.out;
    EXPECT_TRUE(run.err.find("NUL byte") != std::string::npos || run.out.find("NUL byte") != std::string::npos)
        << script << "\n" << run.err << run.out;
  }
}

// Every table the program writes as CSV reads back as a measured list: the widths it computed
// give back the abundances it computed them with.
TEST_F(Inputs, ItsOwnCsvReadsBack) {
  const std::string gf = (example_dir() / "GF").string();
  const CliRun ew = cli({"ew", "--model", "dwarf-6000", "--vturb", "2", "--range", "5100:5999", "--lines", gf, "--format",
                         "csv", "-o", (dir.path() / "ew.csv").string()});
  ASSERT_EQ(ew.status, 0) << ew.err;
  const CliRun abund = cli({"abund", "--model", "dwarf-6000", "--vturb", "2", "--measured", (dir.path() / "ew.csv").string(),
                            "--format", "csv", "-o", (dir.path() / "abund.csv").string()});
  ASSERT_EQ(abund.status, 0) << abund.err;
  const auto rows = split_rows(tavek::testing::read_file_bytes(dir.path() / "abund.csv"), ',');
  ASSERT_GT(rows.size(), 10u);
  int x_h = -1;
  for (std::size_t k = 0; k < rows[0].size(); ++k)
    if (rows[0][k] == "x_h") x_h = static_cast<int>(k);
  ASSERT_GE(x_h, 0);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (!rows[r][static_cast<std::size_t>(x_h)].empty()) {
      EXPECT_LT(std::abs(std::stod(rows[r][static_cast<std::size_t>(x_h)])), 0.002) << r;
    }
  }
  // The abundance table itself reads back as a measured list too.
  const CliRun again = cli({"abund", "--model", "dwarf-6000", "--vturb", "2", "--measured", (dir.path() / "abund.csv").string()});
  EXPECT_EQ(again.status, 0) << again.err;
}

// Wavelength, EP and log gf come back as the list writes them: no float noise, no lost zero.
TEST_F(Inputs, ValuesComeBackAsTheListWritesThem) {
  const std::string list = "wavelength,element,ion,ep,loggf,ew\n5183.604,Mg,1,2.72,-0.167,150\n5250.208,Fe,1,0.12,-4.938,62.1\n"
                           "6122.217,Ca,1,1.89,-0.320,210\n";
  tavek::testing::write_file_bytes(dir.path() / "m.csv", list);
  const std::string path = (dir.path() / "m.csv").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ew", "--model", "dwarf-6000", "--vturb", "1", "--range", "5000:6200", "--lines", path, "--format", "csv"},
        std::vector<std::string>{"abund", "--model", "dwarf-6000", "--vturb", "1", "--measured", path, "--format", "csv"}}) {
    const CliRun run = cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string cells = ",";  // every cell between commas, the first of a row too
    for (const char c : run.out) {
      cells += c;
      if (c == '\n') cells += ',';
    }
    for (const char* text : {",5183.604,", ",2.72,", ",-0.167,", ",5250.208,", ",0.12,", ",-4.938,", ",6122.217,", ",-0.320,"})
      EXPECT_NE(cells.find(text), std::string::npos) << args[0] << ": " << text << "\n" << run.out;
  }
}

// The text table gives each column one number of decimals: the most the list wrote (zeros
// added, never digits it was not given) and W (mÅ) to 0.1 mÅ; the log g of a model file to 0.001.
TEST_F(Inputs, TextTableColumnsHaveOneNumberOfDecimals) {
  tavek::testing::write_file_bytes(dir.path() / "m.csv", "wavelength,element,ion,ep,loggf,ew\n5183.6,Mg,1,2.717,-0.17,150\n"
                                                         "5250.208,Fe,1,0.12,-4.938,62.1\n");
  const std::string path = (dir.path() / "m.csv").string();
  const CliRun ew = cli({"ew", "--model", "dwarf-6000", "--vturb", "1", "--range", "5000:6200", "--lines", path});
  ASSERT_EQ(ew.status, 0) << ew.err;
  const auto rows = split_rows(ew.out, '\n');
  ASSERT_EQ(rows.size(), 4u) << ew.out;
  std::vector<std::string> cells;
  for (std::istringstream row(rows[2][0]); row;) cells.emplace_back(), row >> cells.back();
  // Z El Ion Wave log gf EP W log(W/λ) ...
  EXPECT_EQ(cells[3], "5183.600");
  EXPECT_EQ(cells[4], "-0.170");
  EXPECT_EQ(cells[5], "2.717");
  EXPECT_EQ(cells[6].substr(cells[6].find('.')).size(), 2u) << cells[6];
  EXPECT_EQ(rows[2][0].find("5183.600"), rows[3][0].find("5250.208"));
  EXPECT_EQ(rows[2][0].find("2.717"), rows[3][0].find("0.120"));
  const auto marcs = tavek::testing::shared_data_dir() / "formats" / "marcs-sun.mod";
  if (!std::filesystem::exists(marcs)) GTEST_SKIP() << "the shared MARCS solar model is absent";
  const CliRun sun = cli({"ew", "--model-file", marcs.string(), "--vturb", "1", "--range", "5000:6200", "--lines", path});
  EXPECT_EQ(sun.out.rfind("# sun: Teff 5777 K, log g 4.44, vturb 1 km/s\n", 0), 0u) << sun.out;
}

// A format that cannot be told is answered with the option that names it, of that command.
TEST_F(Inputs, HintsNameTheCommandsOwnOption) {
  tavek::testing::write_file_bytes(dir.path() / "notes.txt", "hello\nworld\n");
  const std::string notes = (dir.path() / "notes.txt").string();
  const CliRun abund = cli({"abund", "--model", "dwarf-6000", "--vturb", "2", "--measured", notes});
  EXPECT_EQ(abund.status, 2);
  EXPECT_NE(abund.err.find("give --measured-format"), std::string::npos) << abund.err;
  const CliRun ew = cli({"ew", "--model", "dwarf-6000", "--vturb", "2", "--range", "5000:5100", "--lines", notes});
  EXPECT_NE(ew.err.find("give --lines-format"), std::string::npos) << ew.err;
  const CliRun model = cli({"ew", "--model-file", notes, "--vturb", "2", "--range", "5000:5100", "--lines",
                            (example_dir() / "GF").string()});
  EXPECT_NE(model.err.find("give --model-format"), std::string::npos) << model.err;
}

// Likely slips get a hint; element symbols in any case; --mh moves every element, --abund then
// sets its own.
TEST_F(Inputs, UnitSlipsGetAHintSymbolsInAnyCaseMetalsAtOnce) {
  const std::string gf = (example_dir() / "GF").string();
  const CliRun nm = cli({"ew", "--model", "dwarf-6000", "--vturb", "2", "--range", "510:600", "--lines", gf});
  EXPECT_EQ(nm.status, 2);
  EXPECT_NE(nm.err.find("in nm, 510:600 would be 5100:6000 Å"), std::string::npos) << nm.err;
  std::filesystem::create_directories(dir.path() / "GF");
  tavek::testing::write_file_bytes(dir.path() / "GF" / "GF.53", "26  1 5250.210 0.12 -4.94\r\n");
  const CliRun angstrom = cli({"ew", "--model", "dwarf-6000", "--vturb", "2", "--range", "5200:5300", "--lines",
                               (dir.path() / "GF").string()});
  EXPECT_EQ(angstrom.status, 0) << angstrom.err;
  EXPECT_NE(angstrom.err.find("lie between 52502.1 and 52502.1 Å (a GF record gives the wavelength in nm"), std::string::npos)
      << angstrom.err;
  const CliRun run = cli({"ew", "--model", "dwarf-6000", "--vturb", "2", "--range", "5100:5200", "--lines", gf, "--mh", "-0.3",
                          "--abund", "fe=-0.5", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string header = run.out.substr(0, run.out.find("\"rows\""));
  EXPECT_NE(header.find("\"Fe\":-0.5"), std::string::npos) << header;
  EXPECT_NE(header.find("\"Mg\":-0.3"), std::string::npos) << header;
}

// A model whose temperature falls inwards gives emission lines, labelled so and announced; a
// layer no atmosphere has is refused at its line.
TEST_F(Inputs, FallingTemperatureGivesEmissionAbsurdLayersAreRefused) {
  const CliRun shown = cli({"models", "show", "dwarf-6000", "--format", "tavek"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The same layers with the temperature turned upside down: falling inwards.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < shown.out.size();) {
    const std::size_t end = shown.out.find('\n', start);
    lines.push_back(shown.out.substr(start, end - start));
    start = end == std::string::npos ? shown.out.size() : end + 1;
  }
  std::vector<std::size_t> rows;
  std::vector<std::string> temperatures;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char* end = nullptr;
    std::strtod(lines[i].c_str(), &end);
    if (end == lines[i].c_str() || lines[i].find("depth") != std::string::npos) continue;
    std::istringstream in(lines[i]);
    std::string depth, tau, t, ne;
    if (!(in >> depth >> tau >> t >> ne)) continue;
    rows.push_back(i);
    temperatures.push_back(t);
  }
  ASSERT_GE(rows.size(), 10u);
  std::string inverted, absurd;
  for (std::size_t i = 0, r = 0; i < lines.size(); ++i) {
    std::string line = lines[i], odd = lines[i];
    if (r < rows.size() && rows[r] == i) {
      std::istringstream in(lines[i]);
      std::string depth, tau, t, ne;
      in >> depth >> tau >> t >> ne;
      line = depth + " " + tau + " " + temperatures[rows.size() - 1 - r] + " " + ne;
      odd = depth + " " + tau + " " + (r == 5 ? std::string("1") : t) + " " + ne;
      ++r;
    }
    inverted += line + "\n";
    absurd += odd + "\n";
  }
  tavek::testing::write_file_bytes(dir.path() / "inverted.txt", inverted);
  tavek::testing::write_file_bytes(dir.path() / "absurd.txt", absurd);
  const std::string gf = (example_dir() / "GF").string();
  const CliRun run = cli({"ew", "--model-file", (dir.path() / "inverted.txt").string(), "--model-format", "tavek", "--vturb",
                          "2", "--range", "5100:5999", "--lines", gf, "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("lines in emission"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(",emission,"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("below-cut"), std::string::npos);
  const CliRun refused = cli({"ew", "--model-file", (dir.path() / "absurd.txt").string(), "--model-format", "tavek", "--vturb",
                              "2", "--range", "5100:5999", "--lines", gf});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("temperature 1 K of layer 6 is outside"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace tavek::cli::testing
