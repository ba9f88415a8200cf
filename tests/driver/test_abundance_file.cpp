#include <gtest/gtest.h>

#include <sstream>

#include "driver/reports.hpp"
#include "formats/abundance_file.hpp"
#include "io/read_failure.hpp"

using namespace tavek;

namespace {

// An abundance file: a header and one line per element row, label in columns 1-7.
std::string abundance_file(const std::string& fe_field = "      ", int element_lines = NELEM) {
  std::string text = "enhancements for a test star, header longer than eighty columns ......................\r\n";
  for (int k = 0; k < element_lines; ++k) {
    const ElementEntry& e = builtin_element_table()[k];
    text += std::string(e.symbol, 2) + "     " + (e.atomic_number == 26 ? fe_field : "      ") + " ignored\r\n";
  }
  return text;
}

ElementTable read(const std::string& text) {
  ElementTable table = builtin_element_table();
  std::istringstream in(text);
  read_abundance_file(in, "ENHTAV.DAT", table);
  return table;
}

std::vector<std::string> table_lines(const ElementTable& table) {
  std::ostringstream console, file;
  write_abundance_table(console, file, table);
  std::vector<std::string> lines;
  std::istringstream in(console.str());
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace

TEST(ElementTable, FindElement) {
  const ElementTable& t = builtin_element_table();
  EXPECT_EQ(find_element(t, 26, Physics::Classic), 15);  // iron, row 16 counted from 1
  EXPECT_EQ(find_element(t, 6, Physics::Classic), 0);
  EXPECT_EQ(find_element(t, 80, Physics::Classic), 38);
  for (int z : {0, 1, 2, 3, 19, 81}) EXPECT_FALSE(find_element(t, z, Physics::Classic).has_value()) << z;
}

TEST(AbundanceFile, BlankEnhancementsGiveTheSolarTable) {
  const auto lines = table_lines(read(abundance_file()));
  ASSERT_EQ(lines.size(), 17u);  // two empty records, heading, empty record, 13 rows
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[2], "                == Abundances ==  log N(H)=12.00 ");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "    6   C    8.69        7   N    7.99        8   O    8.91");
  EXPECT_EQ(lines[16], "   70   Yb   1.08       71   Lu   0.76       80   Hg   1.27");
  EXPECT_NE(lines[15].find("69   Tm   0.00"), std::string::npos);
}

TEST(AbundanceFile, EnhancementsAreAddedToTheSolarValue) {
  struct Case { const char* field; float enhancement; const char* printed; };
  const Case cases[] = {{"  -0.5", -0.5f, "26   Fe   7.17"}, {"  0.30", 0.3f, "26   Fe   7.97"},
                        {"    30", 0.3f, "26   Fe   7.97"},  {"1000.0", 1000.0f, "26   Fe ******"}};
  for (const Case& c : cases) {
    const ElementTable t = read(abundance_file(c.field));
    EXPECT_EQ(t[15].enhancement, c.enhancement);
    EXPECT_EQ(t[14].enhancement, 0.0f);
    EXPECT_NE(table_lines(t)[9].find(c.printed), std::string::npos) << c.field;
  }
  const ElementTable weaker = read(abundance_file("  -0.5"));
  EXPECT_LT(abundance_per_hydrogen(weaker[15]), abundance_per_hydrogen(builtin_element_table()[15]));
}

TEST(AbundanceFile, ShortOrMalformedFileIsFatal) {
  EXPECT_NO_THROW(read(abundance_file()));  // exactly 40 lines
  try {
    read(abundance_file("      ", NELEM - 1));
    FAIL();
  } catch (const io::FatalReadFailure& f) {
    EXPECT_EQ(f.kind, io::ReadFailureKind::EndOfFile);
    EXPECT_EQ(f.source, "ENHTAV.DAT");
  }
  try {
    read(abundance_file("  -x.5"));
    FAIL();
  } catch (const io::FatalReadFailure& f) {
    EXPECT_EQ(f.kind, io::ReadFailureKind::InputConversion);
    EXPECT_NE(f.detail.find("line 17"), std::string::npos);
  }
  try {
    read("");
    FAIL();
  } catch (const io::FatalReadFailure& f) {
    EXPECT_EQ(f.kind, io::ReadFailureKind::EndOfFile);
  }
}
