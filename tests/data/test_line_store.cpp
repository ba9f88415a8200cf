#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "data/line_store.hpp"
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
  void load(std::int32_t lower, std::int32_t upper) { load_line_store({lower, upper}, dir.path(), *store); }
  const LineRecord& slot(int n) const { return store->slots[n - 1]; }  // slots counted from 1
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
  try {
    load(5000, 5099);
    FAIL();
  } catch (const io::FatalReadFailure& f) {
    EXPECT_EQ(f.kind, io::ReadFailureKind::InputConversion);
    EXPECT_EQ(f.source, "GF/GF.51");
  }
}

TEST_F(LineStoreTest, MissingDirectoryIsAnOpenFailure) {
  std::filesystem::remove(dir.path() / "GF");
  try {
    load(5000, 5099);
    FAIL();
  } catch (const io::FatalReadFailure& f) {
    EXPECT_EQ(f.kind, io::ReadFailureKind::OpenFailure);
    EXPECT_EQ(f.source, "GF/GF.51");
  }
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
