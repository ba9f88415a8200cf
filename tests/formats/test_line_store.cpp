#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <tuple>
#include <vector>

#include "formats/line_store.hpp"
#include "io/read_failure.hpp"
#include "test_support.hpp"

using namespace tavek;
using tavek::testing::TempDir;

namespace {

std::string record(int z, int stage, float nm, float ep = 2.2f, float log_gf = -1.5f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%2d  %1d%8.3f%6.2f%6.2f\r\n", z, stage, nm, ep, log_gf);
  return buf;
}

class LineStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<LineStore> store = std::make_unique<LineStore>();
  void SetUp() override { std::filesystem::create_directory(dir.path() / "GF"); }
  void band(int k, const std::string& text) { tavek::testing::write_file_bytes(dir.path() / line_file_name(k), text); }
  LineStoreReport load(std::int32_t lower, std::int32_t upper, const FileCreated& created = {}) {
    return load_line_store({lower, upper}, dir.path(), *store, created);
  }
  const LineRecord& slot(int n) const { return store->slots[n - 1]; }  // slots counted from 1
  // The failure that ends loading the window (a test failure when loading succeeds).
  io::FatalReadFailure load_failure(std::int32_t lower, std::int32_t upper) {
    try {
      load(lower, upper);
    } catch (const io::FatalReadFailure& f) {
      return f;
    }
    ADD_FAILURE() << "loading " << lower << "-" << upper << " succeeded";
    return io::FatalReadFailure(io::ReadFailureKind::EndOfFile, "");
  }
};

}  // namespace

TEST_F(LineStoreTest, RecordFieldsAsRead) {
  band(51, "26  1 500.123  2.20 -1.50\r\n");
  load(5000, 5099);
  ASSERT_EQ(store->count, 1);
  EXPECT_EQ(slot(1).atomic_number, 26);
  EXPECT_EQ(slot(1).stage, 1);
  EXPECT_EQ(slot(1).wavelength_nm, 500.123f);
  EXPECT_EQ(slot(1).excitation_potential, 2.2f);
  EXPECT_EQ(slot(1).log_gf, -1.5f);
}

TEST_F(LineStoreTest, WindowAcrossTwoBands) {
  band(50, record(26, 1, 498.0f) + record(26, 1, 499.5f));
  band(51, record(12, 1, 500.0f) + record(12, 1, 500.5f) + record(12, 1, 502.0f));
  load(4990, 5010);
  // 498.0 costs slot 1, 499.5 is slot 2, the end of band 50 slot 3, then 500.0 and 500.5;
  // 502.0 nm ends the loading without a slot.
  ASSERT_EQ(store->count, 5);
  EXPECT_EQ(slot(1).stage, 0);
  EXPECT_EQ(slot(2).wavelength_nm, 499.5f);
  EXPECT_EQ(slot(3).stage, 0);
  EXPECT_EQ(slot(4).wavelength_nm, 500.0f);
  EXPECT_EQ(slot(5).wavelength_nm, 500.5f);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "GF/GF.52"));
}

TEST_F(LineStoreTest, BoundsBelongToTheWindow) {
  band(50, record(26, 1, 499.999f) + record(26, 1, 499.9f));
  band(51, record(26, 1, 500.000f) + record(26, 1, 500.001f));
  load(5000, 5099);  // 5000.0 A at the lower bound
  EXPECT_EQ(slot(1).wavelength_nm, 500.0f);
  load(4999, 5000);  // 5000.0 A at the upper bound; 500.001 nm ends the loading
  ASSERT_EQ(store->count, 4);
  EXPECT_EQ(slot(1).wavelength_nm, 499.999f);
  EXPECT_EQ(slot(3).stage, 0);
  EXPECT_EQ(slot(4).wavelength_nm, 500.0f);
  band(51, record(26, 1, 499.999f) + record(26, 1, 500.000f));
  load(5000, 5000);  // 499.999 nm lies below the window but costs its slot
  ASSERT_EQ(store->count, 2);
  EXPECT_EQ(slot(1).stage, 0);
  EXPECT_EQ(slot(2).wavelength_nm, 500.0f);
}

TEST_F(LineStoreTest, FirstRecordAboveTheWindowEndsLoading) {
  band(51, record(26, 1, 504.0f) + record(26, 1, 505.1f) + record(26, 1, 504.5f));
  band(52, record(26, 1, 510.0f));
  load(5000, 5050);
  EXPECT_EQ(store->count, 1);
}

TEST_F(LineStoreTest, AtMostTenThousandRecordsPerFile) {
  std::string text;
  for (int i = 0; i < 12000; ++i) text += record(26, 1, 500.0f + 0.001f * static_cast<float>(i % 1000));
  band(51, text);
  band(52, record(26, 2, 510.0f));
  load(5000, 5199);
  ASSERT_EQ(store->count, 10001);
  EXPECT_EQ(slot(10000).stage, 1);
  EXPECT_EQ(slot(10001).wavelength_nm, 510.0f);  // the next band starts with the following slot
}

TEST_F(LineStoreTest, MissingMiddleBandIsCreatedEmptyAndCostsOneSlot) {
  band(50, record(26, 1, 495.0f));
  band(52, record(26, 1, 515.0f));
  load(4900, 5199);
  // 495.0, end of GF.50, end of the missing GF.51, 515.0; the end of GF.52 follows the
  // last record and is not counted.
  ASSERT_EQ(store->count, 4);
  EXPECT_EQ(slot(1).wavelength_nm, 495.0f);
  EXPECT_EQ(slot(3).stage, 0);
  EXPECT_EQ(slot(4).wavelength_nm, 515.0f);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "GF/GF.51"));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "GF/GF.51"), 0u);
}

TEST_F(LineStoreTest, UpperBoundTenThousandReadsNoBand101) {
  band(100, record(26, 1, 999.0f) + record(26, 1, 999.999f));
  load(9900, 10000);
  EXPECT_EQ(store->count, 2);
  load(10000, 10000);
  EXPECT_EQ(store->count, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "GF/GF.101"));
}

TEST_F(LineStoreTest, BlankLineIsAnEmptySlotAndBadRecordIsFatal) {
  band(51, "\r\n" + record(26, 1, 500.5f));
  load(5000, 5099);
  EXPECT_EQ(store->count, 2);
  EXPECT_EQ(slot(1).stage, 0);
  band(51, record(26, 1, 500.5f) + "Fe  1 500.700  2.20 -1.50\r\n");
  const io::FatalReadFailure f = load_failure(5000, 5099);
  EXPECT_EQ(f.kind, io::ReadFailureKind::InputConversion);
  EXPECT_EQ(f.source, "GF/GF.51");
}

TEST_F(LineStoreTest, MissingDirectoryIsAnOpenFailure) {
  std::filesystem::remove(dir.path() / "GF");
  const io::FatalReadFailure f = load_failure(5000, 5099);
  EXPECT_EQ(f.kind, io::ReadFailureKind::OpenFailure);
  EXPECT_EQ(f.source, "GF/GF.51");
}

// Records left unread are counted per file, with the lines of the window among
// them; records that only follow a line above the window in sorted files are no loss.
TEST_F(LineStoreTest, ReportsRecordsLeftUnread) {
  std::string capped;
  for (int i = 0; i < MAX_RECORDS_PER_FILE; ++i) capped += record(26, 1, 510.0f + 0.0005f * static_cast<float>(i));
  struct Case {
    const char* what;
    std::string gf51, gf52;
    std::int32_t lower, upper;
    std::vector<std::tuple<std::string, int, int>> beyond_file_cap, after_stop;
  };
  const Case cases[] = {
      {"sorted, window ends inside GF.51", record(26, 1, 500.0f) + record(26, 1, 502.0f) + record(26, 1, 503.0f),
       record(26, 1, 510.0f), 5000, 5010, {}, {}},
      {"10,001 records, the last in the window", record(26, 1, 505.0f), capped + record(26, 1, 519.9f), 5000, 5199,
       {{"GF/GF.52", 1, 1}}, {}},
      {"10,002 records, one in the window", record(26, 1, 505.0f),
       capped + record(26, 1, 519.9f) + record(26, 1, 525.0f), 5000, 5199, {{"GF/GF.52", 2, 1}}, {}},
      {"10,001 records, the last above the window", record(26, 1, 505.0f), capped + record(26, 1, 525.0f), 5000,
       5199, {{"GF/GF.52", 1, 0}}, {}},
      {"unsorted: a window line after the stop", record(26, 1, 504.0f) + record(26, 1, 505.1f) + record(26, 1, 504.5f),
       record(26, 1, 510.0f), 5000, 5050, {}, {{"GF/GF.51", 0, 1}}},
      {"a line of GF.52 in GF.51 stops before GF.52", record(26, 1, 505.0f) + record(26, 1, 515.0f),
       record(26, 1, 511.0f) + record(26, 1, 512.0f) + record(26, 1, 530.0f), 5000, 5120, {},
       {{"GF/GF.52", 0, 2}}},
  };
  for (const Case& c : cases) {
    band(51, c.gf51);
    band(52, c.gf52);
    const LineStoreReport report = load(c.lower, c.upper);
    auto as_tuples = [](const std::vector<UnreadRecords>& v) {
      std::vector<std::tuple<std::string, int, int>> out;
      for (const UnreadRecords& u : v) out.emplace_back(u.file, u.records, u.window_lines);
      return out;
    };
    EXPECT_EQ(as_tuples(report.beyond_file_cap), c.beyond_file_cap) << c.what;
    auto stop = as_tuples(report.after_stop);
    for (auto& t : stop) std::get<1>(t) = 0;  // records above the window after the stop are no loss
    EXPECT_EQ(stop, c.after_stop) << c.what;
    EXPECT_TRUE(report.beyond_run_cap.empty()) << c.what;
  }
}

TEST_F(LineStoreTest, ReportsTheFirstRecordOutOfOrder) {
  struct Case { std::string gf51; std::vector<int> first_break; };
  const Case cases[] = {
      {record(26, 1, 500.0f) + record(26, 1, 500.0f) + record(26, 1, 501.0f), {}},  // equal is in order
      {record(26, 1, 501.0f) + record(26, 1, 500.5f) + record(26, 1, 500.0f), {2}},
      {record(26, 1, 500.0f) + "\r\n" + record(26, 1, 500.5f), {}},                 // a blank line is no line
      {record(26, 1, 500.0f) + record(26, 1, 509.0f) + record(26, 1, 501.0f), {3}},   // found after the stop
  };
  for (const Case& c : cases) {
    band(51, c.gf51);
    const LineStoreReport report = load(5000, 5050);
    std::vector<int> breaks;
    for (const OutOfOrderRecords& o : report.out_of_order) {
      EXPECT_EQ(o.file, "GF/GF.51");
      breaks.push_back(o.record);
    }
    EXPECT_EQ(breaks, c.first_break) << c.gf51;
  }
}

// 100,000 read attempts per run: ten full band files use them all; the eleventh
// band file is not read, nor is the twelfth, and both are reported.
TEST_F(LineStoreTest, ReportsRecordsBeyondTheRunCap) {
  for (int b = 51; b <= 61; ++b) {
    std::string text;
    for (int i = 0; i < MAX_RECORDS_PER_FILE; ++i)
      text += record(26, 1, 10.0f * static_cast<float>(b - 1) + 0.0009f * static_cast<float>(i));
    band(b, text);
  }
  band(62, record(26, 1, 610.0f) + record(26, 1, 630.0f));
  const LineStoreReport report = load(5000, 6199);
  EXPECT_EQ(store->count, MAX_LINES);
  ASSERT_EQ(report.beyond_run_cap.size(), 2u);
  EXPECT_EQ(report.beyond_run_cap[0].file, "GF/GF.61");
  EXPECT_EQ(report.beyond_run_cap[0].records, MAX_RECORDS_PER_FILE);
  EXPECT_EQ(report.beyond_run_cap[0].window_lines, MAX_RECORDS_PER_FILE);
  EXPECT_EQ(report.beyond_run_cap[1].file, "GF/GF.62");
  EXPECT_EQ(report.beyond_run_cap[1].records, 2);
  EXPECT_EQ(report.beyond_run_cap[1].window_lines, 1);
  EXPECT_TRUE(report.beyond_file_cap.empty());
  EXPECT_TRUE(report.out_of_order.empty());
}

TEST_F(LineStoreTest, CreatedBandFilesAreAnnouncedAsTheyAreCreated) {
  band(51, record(26, 1, 505.0f));
  std::vector<std::string> created;
  load(4900, 5299, [&](const std::string& name) {
    created.push_back(name);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / name));
  });
  EXPECT_EQ(created, (std::vector<std::string>{"GF/GF.50", "GF/GF.52", "GF/GF.53"}));
}

TEST_F(LineStoreTest, DirectoryInPlaceOfABandFileIsAReadError) {
  band(51, record(26, 1, 505.0f));
  std::filesystem::create_directory(dir.path() / "GF/GF.52");
  const io::FatalReadFailure f = load_failure(5000, 5199);
  EXPECT_EQ(f.kind, io::ReadFailureKind::ReadError);
  EXPECT_EQ(f.source, "GF/GF.52");
  EXPECT_EQ(f.detail, "Is a directory");
}

// The shared library, 5000-5100 A: read attempts are numbered over GF.51 (all of it lies
// within 5000-5099.99 A) and its end of file, then GF.52 up to 5100.0 A; the count is the
// number of the last attempt that found a record inside the window.
TEST(SharedLibrary, LoadsTheExpectedSlots) {
  const auto data = tavek::testing::shared_data_dir();
  if (data.empty()) GTEST_SKIP() << "shared line library not found (set TAVEK_SHARED_DATA)";
  int attempt = 0, last_inside = 0, lines = 0;
  for (int band : {51, 52}) {
    std::ifstream in(data / line_file_name(band), std::ios::binary);
    bool stopped = false;
    for (std::string l; std::getline(in, l);) {
      ++attempt;
      const double angstrom = std::stod(l.substr(5, 8)) * 10.0;
      if (angstrom > 5100.0) {
        stopped = true;
        break;
      }
      last_inside = attempt;
      ++lines;
    }
    if (stopped) break;
    ++attempt;  // end of file
  }
  auto store = std::make_unique<LineStore>();
  load_line_store({5000, 5100}, data, *store);
  EXPECT_EQ(store->count, last_inside);
  int stored = 0;
  for (int n = 0; n < store->count; ++n) stored += store->slots[n].stage != 0;
  EXPECT_EQ(stored, lines);
}
