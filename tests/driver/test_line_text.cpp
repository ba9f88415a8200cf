// One line written as text (`tavek cog --line`, the Python module's single line): the forms of
// the line-list readers, element and stage as symbol and number, Roman numeral or MOOG species
// code, and a message naming the word that is wrong.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "driver/line_selection.hpp"

namespace tavek {
namespace {

struct Written {
  const char* text;
  int atomic_number;  // 0: refused, with `message` in the error
  int stage;
  const char* message;
};

const Written CASES[] = {
    {"Fe 1 5250.21 0.12 -4.94", 26, 1, ""},
    {"fe 2 5234.62 3.22 -2.18", 26, 2, ""},
    {"Fe I 5250.21 0.12 -4.94", 26, 1, ""},
    {"FE ii 5234.62 3.22 -2.18", 26, 2, ""},
    {"26 1 5250.21 0.12 -4.94", 26, 1, ""},
    {"26.0 5250.21 0.12 -4.94", 26, 1, ""},
    {"26.1 5234.62 3.22 -2.18", 26, 2, ""},
    {"26 5250.21 0.12 -4.94", 26, 1, ""},
    {"56.1138 4554.03 0.00 0.17", 56, 2, ""},  // MOOG's isotope digits after the charge
    {"Fe III 5250.21 0.12 -4.94", 0, 0, "ion 'III'; allowed: 1 or 2 (I or II)"},
    {"Fe 3 5250.21 0.12 -4.94", 0, 0, "ion '3'"},
    {"26.2 5250.21 0.12 -4.94", 0, 0, "species '26.2' is stage 3"},
    {"606.0 5250.21 0.12 -4.94", 0, 0, "'606.0' is not a MOOG species code of an atom"},
    {"Fe 5250.21 0.12 -4.94", 0, 0, "is neither 'ELEMENT ION WAVELENGTH EP LOGGF'"},
    {"300 1 5250.21 0.12 -4.94", 0, 0, "'300' is not an element symbol or an atomic number from 1 to 99"},
    {"1e300 1 5250.21 0.12 -4.94", 0, 0, "'1e300' is not an element symbol"},
    {"Xx 1 5250.21 0.12 -4.94", 0, 0, "'Xx' is not an element symbol"},
    {"Li I 6707.8 0 0.17", 0, 0, "Li (Z = 3) is computed by the modern physics only"},  // the classic physics
    {"3.0 6707.8 0 0.17", 0, 0, "Li (Z = 3) is computed by the modern physics only"},
    {"H I 6562.8 10.2 0.71", 0, 0, "H (Z = 1) is not computed"},
    {"Fe 1 12000 0.12 -4.94", 0, 0, "wavelength '12000'; allowed: 3400 to 10000"},
    {"Fe 1 5250.21 0.12", 0, 0, "is neither 'ELEMENT ION WAVELENGTH EP LOGGF'"},
    {"26.0 5250.21 x -4.94", 0, 0, "'SPECIES WAVELENGTH EP LOGGF'"},
};

class LineText : public ::testing::TestWithParam<Written> {};

TEST_P(LineText, ReadsTheFormsOfTheReadersOrNamesTheFault) {
  const Written& c = GetParam();
  if (c.atomic_number == 0) {
    try {
      parse_line_text(c.text);
      FAIL() << "accepted: " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    return;
  }
  const formats::ListedLine line = parse_line_text(c.text);
  EXPECT_EQ(line.atomic_number, c.atomic_number);
  EXPECT_EQ(line.stage, c.stage);
  EXPECT_GT(line.wavelength, 4000.0);
}

// Parameters print as their text.
void PrintTo(const Written& c, std::ostream* out) { *out << "'" << c.text << "'"; }

INSTANTIATE_TEST_SUITE_P(Forms, LineText, ::testing::ValuesIn(CASES));

TEST(LineText, EveryFormReadsTheSameNumbers) {
  const formats::ListedLine a = parse_line_text("Fe 1 5250.21 0.12 -4.94");
  for (const char* text : {"Fe I 5250.21 0.12 -4.94", "26.0 5250.21 0.12 -4.94", "26 1 5250.21 0.12 -4.94"}) {
    const formats::ListedLine b = parse_line_text(text);
    EXPECT_EQ(b.wavelength, a.wavelength) << text;
    EXPECT_EQ(b.excitation_potential, a.excitation_potential) << text;
    EXPECT_EQ(b.log_gf, a.log_gf) << text;
  }
}

}  // namespace
}  // namespace tavek
