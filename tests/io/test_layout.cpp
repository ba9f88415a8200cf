#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/layout.hpp"
#include "io/read_failure.hpp"
#include "io/records.hpp"
#include "io/text_cp932.hpp"

using namespace tavek::io;

namespace {
// "␣" in the expected strings stands for one blank column.
std::string blanks(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 3, "\xE2\x90\xA3") == 0) {
      out += ' ';
      i += 3;
    } else {
      out += s[i++];
    }
  }
  return out;
}
}  // namespace

TEST(FieldRendering, FixedPoint) {
  struct Case { float value; int w, d; const char* expected; };
  const Case cases[] = {
      {2.0f, 6, 2, "␣␣2.00"},   {0.2f, 6, 2, "␣␣0.20"},  {-1.234f, 6, 2, "␣-1.23"},
      {1234.5f, 6, 2, "******"}, {215.27f, 8, 1, "␣␣␣215.3"}, {10000.0f, 8, 2, "10000.00"},
      {-0.5f, 4, 2, "-.50"},     {0.5f, 3, 2, ".50"},       {0.5f, 4, 2, "0.50"},
      {-0.5f, 3, 2, "***"},      {-10.5f, 8, 2, "␣␣-10.50"},  {-10000.0f, 8, 2, "********"},
      {10.04f, 8, 1, "␣␣␣␣10.0"}, {7.97f, 6, 2, "␣␣7.97"},   {1000.0f, 6, 2, "******"},
      {-20.0f, 12, 4, "␣␣␣␣-20.0000"}, {81302.3f, 10, 1, "␣␣␣81302.3"}, {-0.001f, 6, 2, "␣␣0.00"},
      {0.999f, 4, 2, "1.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_fixed(c.value, c.w, c.d), blanks(c.expected)) << c.value << " F" << c.w << "." << c.d;
}

TEST(FieldRendering, IntegerAndExponent) {
  EXPECT_EQ(format_integer(6, 2), " 6");
  EXPECT_EQ(format_integer(0, 1), "0");
  EXPECT_EQ(format_integer(-5, 2), "-5");
  EXPECT_EQ(format_integer(-15, 2), "**");
  EXPECT_EQ(format_integer(30000, 6), " 30000");
  EXPECT_EQ(format_integer(INT32_MIN, 11), "-2147483648");
  EXPECT_EQ(format_exponent(1.0e38f, 12, 1), blanks("␣␣␣␣␣1.0E+38"));
  EXPECT_EQ(format_exponent(1.0e-38f, 12, 1), blanks("␣␣␣␣␣1.0E-38"));
  EXPECT_EQ(format_exponent(-2.5e-3f, 12, 1), blanks("␣␣␣␣-2.5E-03"));
}

TEST(LayoutRendering, ResultRowExamples) {
  const Layout row("7X,I2,3X,A2,1X,I1,2X,3F8.2,F8.1");
  EXPECT_EQ(row.render({26, std::string_view("Fe"), 1, 5001.86f, -0.01f, 3.88f, 123.4f}),
            std::vector<std::string>{blanks("␣␣␣␣␣␣␣26␣␣␣Fe␣1␣␣␣5001.86␣␣␣-0.01␣␣␣␣3.88␣␣␣123.4")});
  EXPECT_EQ(row.render({6, std::string_view("C "), 2, 6578.05f, -0.03f, 14.45f, 10.04f}),
            std::vector<std::string>{blanks("␣␣␣␣␣␣␣␣6␣␣␣C␣␣2␣␣␣6578.05␣␣␣-0.03␣␣␣14.45␣␣␣␣10.0")});
  EXPECT_EQ(row.render({56, std::string_view("Ba"), 2, 4554.03f, 0.17f, 0.0f, 215.3f})[0].size(), 50u);
}

TEST(LayoutRendering, RepeatGroupAndTrailingSkip) {
  const Layout row("3(3X,I2,3X,A2,1X,F6.2,4X)");
  const auto r = row.render({6, std::string_view("C "), 8.69f, 7, std::string_view("N "), 7.99f, 8,
                             std::string_view("O "), 8.91f});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], blanks("␣␣␣␣6␣␣␣C␣␣␣␣8.69␣␣␣␣␣␣␣␣7␣␣␣N␣␣␣␣7.99␣␣␣␣␣␣␣␣8␣␣␣O␣␣␣␣8.91"));
  EXPECT_EQ(r[0].size(), 59u);  // the final 4X adds nothing
}

TEST(LayoutRendering, SlashesMakeEmptyRecords) {
  EXPECT_EQ(Layout("/,/,'x',/").render(), (std::vector<std::string>{"", "", "x", ""}));
  EXPECT_EQ(Layout("'a'//'b'").render(), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Layout("5X").render(), std::vector<std::string>{""});
  EXPECT_EQ(Layout("'it''s'").render(), std::vector<std::string>{"it's"});
  EXPECT_EQ(Layout("2X,A3").render({std::string_view("abcdef")}), std::vector<std::string>{"  abc"});
}

TEST(LayoutRendering, Cp932LiteralsCountBytes) {
  const Layout prompt("/,'  波長の下限は　＝ '");
  const auto r = prompt.render();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1], "  \x94\x67\x92\xB7\x82\xCC\x89\xBA\x8C\xC0\x82\xCD\x81\x40\x81\x81 ");
  EXPECT_EQ(to_cp932("Å"), "\x81\xF0");
  EXPECT_EQ(to_cp932("ABC"), "ABC");
  EXPECT_THROW(to_cp932("\xF0\x9F\x98\x80"), std::runtime_error);  // no code page 932 form
}

TEST(LayoutRendering, MismatchedValuesAreProgrammingErrors) {
  EXPECT_THROW(Layout("I2").render({1.0f}), std::logic_error);
  EXPECT_THROW(Layout("I2,I2").render({1}), std::logic_error);
  EXPECT_THROW(Layout("I2").render({1, 2}), std::logic_error);
  EXPECT_THROW(Layout("E12.1"), std::logic_error);
  EXPECT_THROW(Layout("'open"), std::logic_error);
}

TEST(FieldReading, RealFields) {
  struct Case { const char* field; int d; float expected; };
  const Case cases[] = {
      {"1 2.5", 1, 12.5f},     {"", 1, 0.0f},          {"          ", 1, 0.0f},
      {"25", 1, 2.5f},         {"5", 1, 0.5f},         {"100", 1, 10.0f},
      {"5000", 5, 0.05f},      {"150", 2, 1.5f},       {"   150", 2, 1.5f},
      {"2.0", 1, 2.0f},        {"-0.1", 1, -0.1f},     {"+3.5", 1, 3.5f},
      {"1.5+3", 1, 1500.0f},   {"1.5e2", 1, 150.0f},   {"1.5D-1", 1, 0.15f},
      {"1.5q2", 1, 150.0f},    {"1E2", 1, 10.0f},      {"3400.5", 5, 3400.5f},
      {"500.123", 3, 500.123f}, {" -1.50", 2, -1.5f},  {"10000.", 5, 10000.0f},
      {"1e-50", 1, 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(read_real_field(c.field, c.d), c.expected) << '"' << c.field << '"';
}

TEST(FieldReading, MalformedRealFields) {
  for (const char* field : {"abc", "1.2.3", "1.5E", "1.5+", "--1", "+", ".", "1,5", "1x", "\t1",
                            "1e99", "E5", "1.0\r"}) {
    EXPECT_THROW(read_real_field(field, 2), FieldConversionError) << '"' << field << '"';
  }
  EXPECT_THROW(read_real_field(std::string_view("1\0002", 3), 1), FieldConversionError);
}

TEST(FieldReading, IntegerFields) {
  EXPECT_EQ(read_integer_field("26"), 26);
  EXPECT_EQ(read_integer_field(" 2 6"), 26);
  EXPECT_EQ(read_integer_field("  "), 0);
  EXPECT_EQ(read_integer_field("-7"), -7);
  EXPECT_EQ(read_integer_field("-2147483648"), INT32_MIN);
  for (const char* field : {"1.", "1E2", "2147483648", "x", "-", "9999999999999999999999"})
    EXPECT_THROW(read_integer_field(field), FieldConversionError) << field;
}

TEST(FieldReading, LayoutSelectsColumns) {
  const Layout line("I2,2X,I1,F8.3,2F6.2");
  ReadValue v[5];
  ASSERT_EQ(line.read("26  1 500.123  2.20 -1.50", v), 5u);
  EXPECT_EQ(v[0].integer, 26);
  EXPECT_EQ(v[1].integer, 1);
  EXPECT_EQ(v[2].real, 500.123f);
  EXPECT_EQ(v[3].real, 2.2f);
  EXPECT_EQ(v[4].real, -1.5f);
  // A short record reads as if padded with blanks.
  ASSERT_EQ(line.read("11  1 588", v), 5u);
  EXPECT_EQ(v[2].real, 0.588f);
  EXPECT_EQ(v[4].real, 0.0f);

  const Layout abundance("7X,F6.2");
  EXPECT_EQ((abundance.read("Fe       -0.5 whatever", v), v[0].real), -0.5f);
  try {
    abundance.read("Fe     abc", v);
    FAIL();
  } catch (const FieldConversionError& e) {
    EXPECT_EQ(e.first_column, 8);
    EXPECT_EQ(e.last_column, 13);
  }
}

TEST(RecordReading, LineEndsAndHostileLines) {
  std::string long_line(10000, '7');
  std::istringstream in("a\r\nb\n\rc\r\n" + long_line + "\nlast\n" + std::string("x\0y", 3));
  std::string r;
  ASSERT_TRUE(read_record(in, r, "input"));
  EXPECT_EQ(r, "a");
  ASSERT_TRUE(read_record(in, r, "input"));
  EXPECT_EQ(r, "b");
  ASSERT_TRUE(read_record(in, r, "input"));
  EXPECT_EQ(r, "\rc");  // a lone carriage return is an ordinary byte
  ASSERT_TRUE(read_record(in, r, "input"));
  EXPECT_EQ(r.size(), MAX_RECORD_BYTES);
  ASSERT_TRUE(read_record(in, r, "input"));
  EXPECT_EQ(r, "last");
  // A NUL byte is binary data: a conversion failure at its column, not a record.
  try {
    read_record(in, r, "GF.51");
    FAIL();
  } catch (const FatalReadFailure& f) {
    EXPECT_EQ(f.kind, ReadFailureKind::InputConversion);
    EXPECT_EQ(f.source, "GF.51");
    EXPECT_EQ(f.detail, "a NUL byte in column 2: binary data, not text");
  }
}

// A failure below the stream buffer (here a directory opened as a file) ends
// the run with a read error naming the source; the buffer read through is
// passed on unchanged otherwise.
TEST(RecordReading, FailureBelowTheStreamIsAReadErrorOfTheSource) {
  std::ifstream directory(std::filesystem::temp_directory_path(), std::ios::binary);
  ASSERT_TRUE(directory.is_open());
  SourceInput in(directory.rdbuf(), "ENHTAV.DAT");
  std::string r;
  try {
    read_record(in, r, "input");
    FAIL();
  } catch (const FatalReadFailure& f) {
    EXPECT_EQ(f.kind, ReadFailureKind::ReadError);
    EXPECT_EQ(f.source, "ENHTAV.DAT");
    EXPECT_EQ(f.detail, "Is a directory");
    EXPECT_EQ(describe(f), "*** 実行を中止しました: read error on file ENHTAV.DAT (Is a directory)");
  }
  std::istringstream text("a\r\nb");
  SourceInput through(text.rdbuf(), "console");
  ASSERT_TRUE(read_record(through, r, "input"));
  EXPECT_EQ(r, "a");
  ASSERT_TRUE(read_record(through, r, "input"));
  EXPECT_EQ(r, "b");
  EXPECT_FALSE(read_record(through, r, "input"));
}

TEST(RecordWriting, ConsoleAndFileLineEnds) {
  std::ostringstream console, file;
  const Layout l("/,'x'");
  write_console(console, l);
  write_file(file, l);
  EXPECT_EQ(console.str(), "\nx\n");
  EXPECT_EQ(file.str(), "\r\nx\r\n");
  std::ostringstream complaint;
  write_console_text(complaint, "  適切な値をお願いします ");
  EXPECT_EQ(complaint.str().substr(0, 3), "   ");
}
