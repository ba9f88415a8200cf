// Message texts that quote a user's bytes; the atomic file and the locked result file.
#include <gtest/gtest.h>

#include "io/output_files.hpp"
#include "io/printable.hpp"
#include "test_support.hpp"

namespace t = tavek::testing;
namespace io = tavek::io;

TEST(Printable, ControlBytesAndInvalidUtf8AreEscaped) {
  struct Case {
    std::string text;
    std::string kept_utf8;   // keep_utf8 = true (the command line)
    std::string ascii_only;  // keep_utf8 = false (the interactive console)
  };
  const Case cases[] = {
      {"GF/GF.51", "GF/GF.51", "GF/GF.51"},
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
      {"\x1b[31mred\t\n\x7f", "\\x1b[31mred\\x09\\x0a\\x7f", "\\x1b[31mred\\x09\\x0a\\x7f"},
      {"Å λ 日本 😀", "Å λ 日本 😀", "\\xc3\\x85 \\xce\\xbb \\xe6\\x97\\xa5\\xe6\\x9c\\xac \\xf0\\x9f\\x98\\x80"},
      {"caf\xe9", "caf\\xe9", "caf\\xe9"},                           // Latin-1
      {"\xc3", "\\xc3", "\\xc3"},                                    // cut sequence
      {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                      // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},        // surrogate
      {"\xc2\x9b", "\\xc2\\x9b", "\\xc2\\x9b"},                      // C1 control (CSI)
      {"C:\\data\\GF", "C:\\data\\GF", "C:\\data\\GF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(io::printable(c.text), c.kept_utf8);
    EXPECT_EQ(io::printable(c.text, false), c.ascii_only);
  }
}

TEST(AtomicFile, TargetIsReplacedOnlyByACommittedFile) {
  t::TempDir dir;
  const auto target = dir.path() / "result.csv";
  t::write_file_bytes(target, "old\n");
  {
    io::AtomicFile abandoned(target);
    abandoned.stream() << "partial";
  }  // a failure before commit: nothing changes
  EXPECT_EQ(t::read_file_bytes(target), "old\n");
  io::AtomicFile file(target);
  file.stream() << "new\n";
  EXPECT_EQ(t::read_file_bytes(target), "old\n");
  file.commit();
  EXPECT_EQ(t::read_file_bytes(target), "new\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary file
}

// The lock is taken before the file is emptied; a holder writes through, line by line.
TEST(LockedOutputFile, SecondOpeningIsRefusedAndChangesNothing) {
  t::TempDir dir;
  const auto path = dir.path() / "TAVEK.OUT";
  t::write_file_bytes(path, "the previous run\n");
  io::LockedOutputFile first(path);
  EXPECT_EQ(t::read_file_bytes(path), "");
  first.stream() << "line 1\r\nline";
  EXPECT_EQ(t::read_file_bytes(path), "line 1\r\n");
  try {
    io::LockedOutputFile second(path);
    ADD_FAILURE() << "a second holder";
  } catch (const io::OutputError& e) {
    EXPECT_EQ(e.reason(), io::FILE_IN_USE);
  }
  EXPECT_EQ(t::read_file_bytes(path), "line 1\r\n");
  EXPECT_EQ(first.close(), std::nullopt);
  EXPECT_EQ(t::read_file_bytes(path), "line 1\r\nline");
  io::LockedOutputFile after(path);  // free again
}
