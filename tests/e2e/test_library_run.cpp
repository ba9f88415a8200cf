// The program on the shared line library: dwarf 6000 K model, 2.0 km/s,
// 5000-5100 A, solar abundances; invariants of the result table.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "data/element_table.hpp"
#include "test_support.hpp"

namespace t = tavek::testing;

namespace {

struct Row {
  int z, stage;
  double wavelength, log_gf, ep, width;
};

std::vector<Row> result_rows(const std::string& file) {
  std::vector<Row> rows;
  std::istringstream in(file);
  bool in_table = false;
  int rules = 0;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == "      ---------------------------------------------") {
      in_table = ++rules == 2;
      continue;
    }
    if (!in_table || l.empty()) continue;
    rows.push_back({std::stoi(l.substr(7, 2)), std::stoi(l.substr(15, 1)), std::stod(l.substr(18, 8)),
                    std::stod(l.substr(26, 8)), std::stod(l.substr(34, 8)), std::stod(l.substr(42, 8))});
  }
  return rows;
}

}  // namespace

TEST(LibraryRun, ResultTableInvariants) {
  const auto data = t::shared_data_dir();
  if (data.empty()) GTEST_SKIP() << "shared line library not found (set TAVEK_SHARED_DATA)";
  t::TempDir dir;
  std::filesystem::create_directory(dir.path() / "GF");
  for (int band : {51, 52}) {
    const auto name = "GF/GF." + std::to_string(band);
    std::filesystem::copy_file(data / name, dir.path() / name);
  }
  std::string abundances = "solar\r\n";
  for (int k = 0; k < tavek::NELEM; ++k) abundances += "\r\n";
  t::write_file_bytes(dir.path() / "ENHTAV.DAT", abundances);
  const t::RunResult run = t::run_program(dir.path(), "2.0\n1\n8\n5000.5\n5100.\n");
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output_file.find("*ERROR*"), std::string::npos);

  const std::vector<Row> rows = result_rows(run.output_file);
  ASSERT_GT(rows.size(), 150u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    EXPECT_GT(r.width, 10.0) << i;
    EXPECT_GE(r.wavelength, 5000.0);
    EXPECT_LE(r.wavelength, 5100.0);
    EXPECT_TRUE(r.stage == 1 || r.stage == 2);
    if (i > 0) {
      EXPECT_GE(r.wavelength, rows[i - 1].wavelength) << "rows follow the store order";
    }
  }
  // Among lines of one species at the same excitation potential within this
  // 100-A window, a line stronger in gf by a factor 2 or more is never weaker.
  int pairs = 0;
  for (const Row& a : rows) {
    for (const Row& b : rows) {
      if (a.z == b.z && a.stage == b.stage && a.ep == b.ep && b.log_gf >= a.log_gf + 0.3) {
        EXPECT_GT(b.width, a.width) << a.z << " " << a.wavelength << " vs " << b.wavelength;
        ++pairs;
      }
    }
  }
  EXPECT_GT(pairs, 20);
}
