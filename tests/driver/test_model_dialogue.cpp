#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "io/read_failure.hpp"
#include "driver/model_dialogue.hpp"
#include "driver/reports.hpp"
#include "io/free_form.hpp"
#include "model/model_grid.hpp"
#include "test_support.hpp"

namespace tavek {
namespace {

using testing::cp932;

// The console text of the class prompt and of one temperature menu.
std::string class_prompt() {
  return "\n\n" + cp932("  　　　　　大気モデルを設定します。") + "\n" + cp932("  (1) 光度階級設定：矮星なら１、巨星なら２。(1/2) ") + "\n";
}

std::string temperature_menu() {
  const std::string rule = " ------------------------------\n";
  return "\n\n" + cp932("  (2) 有効温度設定：次の中から選択。(1-8)") + "\n\n" + rule + "   No   Teff   Spectral Type \n" + rule +
         "   1)  30,000        B0\n   2)  20,000        B2\n   3)  15,000        B5\n   4)  10,000        B9\n"
         "   5)   9,000        A2\n   6)   8,000        A6\n   7)   7,000        F1\n   8)   6,000        G0\n" +
         rule + "\n";
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct Dialogue {
  ModelChoice choice;
  std::string console;
  std::string file;
};

// The model dialogue and then the model table, as the run has them.
Dialogue run_dialogue(const std::string& answers, float microturbulence = 2.0f) {
  Dialogue run;
  std::istringstream in(answers);
  std::ostringstream console, file;
  try {
    run.choice = ask_model(in, console);
    write_model_table(file, run.choice, microturbulence);
  } catch (...) {
    run.console = console.str();
    run.file = file.str();
    throw;
  }
  run.console = console.str();
  run.file = file.str();
  return run;
}

TEST(ModelDialogue, WritesTheModelHeaderToTheOutputFile) {
  struct Case {
    const char* answers;
    const char* header;
  } cases[] = {
      {"1\n5\n", "            T(eff) =   9000     log g =  4.0"},
      {"7\n1\n", "            T(eff) =  30000     log g =  3.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    const Dialogue run = run_dialogue(c.answers);
    EXPECT_EQ(run.file.substr(0, run.file.find("\r\n\r\n\r\n")), std::string("\r\n") + c.header);
  }
}

TEST(ModelDialogue, ModelTableOfTheDwarf6000KModelByteForByte) {
  const Dialogue run = run_dialogue("1\n8\n", 2.0f);
  const std::string heading = "     I  log Tau(5000)     Temp        log Ne     Vturb";
  const std::string first_row = "     1    -20.0000       3170.9      10.2172     2.00";
  const std::string expected_start = "\r\n            T(eff) =   6000     log g =  4.5\r\n\r\n\r\n" + heading + "\r\n\r\n" + first_row + "\r\n";
  ASSERT_EQ(run.file.substr(0, expected_start.size()), expected_start);
  // 26 records: empty, header, two empty, heading, empty, 20 rows of 53 columns.
  std::istringstream records(run.file);
  std::string record;
  int count = 0;
  while (std::getline(records, record)) {
    ++count;
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back(), '\r') << "record " << count;
    if (count > 6) {
      EXPECT_EQ(record.size(), 54u) << "record " << count;
      EXPECT_EQ(record.substr(44), "     2.00\r");
    }
  }
  EXPECT_EQ(count, 26);
  EXPECT_EQ(run.file.substr(run.file.size() - 55),
            "    20      1.6728       9619.0      15.7192     2.00\r\n");
  // The console shows the two prompts and the menu, nothing of the table.
  EXPECT_EQ(run.console, class_prompt() + temperature_menu());
}

// Every row of every model table shows the grid file's numbers as written there.
TEST(ModelDialogue, EveryModelTablePrintsTheGridFileValues) {
  const auto data = testing::shared_data_dir();
  if (data.empty()) GTEST_SKIP() << "shared data directory not available";
  std::ifstream grid(data / "model-grid.tsv");
  ASSERT_TRUE(grid) << "model-grid.tsv";
  const auto right = [](const std::string& text, std::size_t width) {
    return std::string(width - text.size(), ' ') + text;
  };
  std::string expected[2][NTEFF];
  std::string line;
  int rows = 0;
  while (std::getline(grid, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cls, choice, teff, log_g, depth, log_tau, temperature, log_ne;
    fields >> cls >> choice >> teff >> log_g >> depth >> log_tau >> temperature >> log_ne;
    expected[std::stoi(cls) - 1][std::stoi(choice) - 1] += "  " + right(depth, 4) +
        right(log_tau, 12) + "   " + right(temperature, 10) + " " + right(log_ne, 12) +
        "     2.00\r\n";
    ++rows;
  }
  ASSERT_EQ(rows, 2 * NTEFF * BUILTIN_DEPTHS);
  for (int cls = 1; cls <= 2; ++cls) {
    for (int choice = 1; choice <= NTEFF; ++choice) {
      SCOPED_TRACE(::testing::Message() << "class " << cls << ", choice " << choice);
      const Dialogue run =
          run_dialogue(std::to_string(cls) + "\n" + std::to_string(choice) + "\n", 2.0f);
      const std::string& table = expected[cls - 1][choice - 1];
      ASSERT_GE(run.file.size(), table.size());
      EXPECT_EQ(run.file.substr(run.file.size() - table.size()), table);
    }
  }
}

TEST(ModelDialogue, HottestTemperatureStillFitsItsColumn) {
  const Dialogue run = run_dialogue("2\n1\n", 1.5f);
  EXPECT_EQ(run.file.substr(run.file.size() - 55),
            "    20      2.7199      81302.3      15.7550     1.50\r\n");
}

TEST(ModelDialogue, AnswersPickClassAndTemperature) {
  struct Case {
    const char* answers;
    int luminosity_class;
    int teff_choice;
    int menus;  // times the temperature menu was written
  } cases[] = {
      {"1\n8.7\n", 1, 8, 1},           // a real is truncated toward zero
      {"1\n0.5\n3\n", 1, 3, 2},        // 0.5 gives 0: menu again
      {"1\n-0.5\n3\n", 1, 3, 2},
      {"1\n0\n9\n-1\n5\n", 1, 5, 4},   // 0, 9, -1 each bring back the whole menu
      {"1.5\n4\n", 1, 4, 1},           // class 1.5 is 1: dwarf
      {"2 1\n4\n", 2, 4, 1},           // only the first value of the line counts
      {"1,2\n6\n", 1, 6, 1},
      {"1/\n6/7\n", 1, 6, 1},
      {"0\n2\n", 2, 2, 1},             // anything but 1 is a giant
      {"3\n2\n", 2, 2, 1},
      {"-1\n2\n", 2, 2, 1},
      {",\n2\n", 2, 2, 1},             // lone comma keeps the class 0: giant
      {"/\n2\n", 2, 2, 1},
      {"1\n,\n/\n 7\n", 1, 7, 3},      // lone comma or slash keeps the choice 0: menu again
      {"\n  \n\t\n  1\n\n\n 7 \n", 1, 7, 1},  // blank lines and leading blanks are skipped
      {"1\r\n5\r\n", 1, 5, 1},
      {"1\n0.8e1\n", 1, 8, 1},
      {"1\n80D-1\n", 1, 8, 1},
      {"1\n1.5+0\n", 1, 1, 1},
      {"+1\n+2\n", 1, 2, 1},
      {"1e10\n2\n", 2, 2, 1},          // a number too large for an integer is not 1
      {"1\n99999999999\n1e10\n-3e9\n2\n", 1, 2, 4},  // ... nor 1..8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.answers << '"');
    const Dialogue run = run_dialogue(c.answers);
    EXPECT_EQ(run.choice.luminosity_class, c.luminosity_class);
    EXPECT_EQ(run.choice.teff_choice, c.teff_choice);
    EXPECT_EQ(run.console, class_prompt() + repeated(temperature_menu(), c.menus));
  }
}

TEST(ModelDialogue, MalformedAnswersAndEndOfInputEndTheRun) {
  struct Case {
    const char* answers;
    io::ReadFailureKind kind;
    int menus;
  } cases[] = {
      {"3x\n", io::ReadFailureKind::InputConversion, 0},
      {"abc\n", io::ReadFailureKind::InputConversion, 0},
      {"1\n3x\n", io::ReadFailureKind::InputConversion, 1},
      {"1\nabc\n", io::ReadFailureKind::InputConversion, 1},
      {"1\n0\n8x\n", io::ReadFailureKind::InputConversion, 2},
      {"E\n", io::ReadFailureKind::InputConversion, 0},    // lone exponent letter
      {"T\n", io::ReadFailureKind::InputConversion, 0},    // truth values are not numbers
      {"1\nF\n", io::ReadFailureKind::InputConversion, 1},
      {"1\n.\n", io::ReadFailureKind::InputConversion, 1},
      {"1\n-\n", io::ReadFailureKind::InputConversion, 1},
      {"1\n1e\n", io::ReadFailureKind::InputConversion, 1},
      {"1\n1.2.3\n", io::ReadFailureKind::InputConversion, 1},
      {"", io::ReadFailureKind::EndOfFile, 0},
      {"\n  \n", io::ReadFailureKind::EndOfFile, 0},
      {"1\n", io::ReadFailureKind::EndOfFile, 1},
      {"1\n0\n", io::ReadFailureKind::EndOfFile, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.answers << '"');
    std::istringstream in(c.answers);
    std::ostringstream console, file;
    try {
      write_model_table(file, ask_model(in, console), 2.0f);
      ADD_FAILURE() << "no fatal read failure";
    } catch (const io::FatalReadFailure& failure) {
      EXPECT_EQ(failure.kind, c.kind);
      EXPECT_EQ(failure.source, "console");
    }
    EXPECT_EQ(console.str(), class_prompt() + repeated(temperature_menu(), c.menus));
    EXPECT_EQ(file.str(), "");
  }
}

TEST(ReadFreeFormInteger, NumberForms) {
  struct Case {
    const char* line;
    io::FreeFormInteger::Kind kind;
    int value;
  } cases[] = {
      {"7", io::FreeFormInteger::Value, 7},
      {"  -12 x", io::FreeFormInteger::Value, -12},
      {"007,", io::FreeFormInteger::Value, 7},
      {"-0", io::FreeFormInteger::Value, 0},
      {"1.", io::FreeFormInteger::Value, 1},
      {".9", io::FreeFormInteger::Value, 0},
      {"-1.9", io::FreeFormInteger::Value, -1},
      {"1.5+3", io::FreeFormInteger::Value, 1500},
      {"1.5e-3", io::FreeFormInteger::Value, 0},
      {"2d1", io::FreeFormInteger::Value, 20},
      {"3Q0", io::FreeFormInteger::Value, 3},
      {"1e-99", io::FreeFormInteger::Value, 0},
      {"-2147483648", io::FreeFormInteger::Value, -2147483647 - 1},
      {"2147483647", io::FreeFormInteger::Value, 2147483647},
      {"2147483648", io::FreeFormInteger::OutOfRange, 0},
      {"-2147483649", io::FreeFormInteger::OutOfRange, 0},
      {"3e9", io::FreeFormInteger::OutOfRange, 0},
      {"1e99", io::FreeFormInteger::OutOfRange, 0},
      {", 5", io::FreeFormInteger::NoValue, 0},
      {"  / 5", io::FreeFormInteger::NoValue, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream in(std::string(c.line) + "\n");
    const io::FreeFormInteger answer = io::read_free_form_integer(in);
    EXPECT_EQ(answer.kind, c.kind);
    if (c.kind == io::FreeFormInteger::Value) {
      EXPECT_EQ(answer.value, c.value);
    }
  }
}

}  // namespace
}  // namespace tavek
