// The same lines written as GF, VALD, gfall, gfallvac, MOOG and CSV fixtures read back alike;
// GF writing round-trips; the GF reader holds the very floats of the interactive store.
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "formats/air_vacuum.hpp"
#include "formats/line_store.hpp"
#include "formats_test_support.hpp"

using namespace tavek::formats;
using tavek::formats::testing::VALD_SPECIES_ION;
using tavek::formats::testing::FormatsTest;

namespace {

struct Line {
  int z, stage;
  double air;  // Å, two decimals (the GF record holds 0.001 nm)
  double ep;   // eV, two decimals
  double loggf;
  const char* symbol;
};

const Line LINES[] = {
    {26, 1, 5001.86, 3.88, 0.01, "Fe"},  {22, 2, 5005.16, 1.57, -2.73, "Ti"}, {20, 1, 6122.22, 1.89, -0.32, "Ca"},
    {11, 1, 5889.95, 0.00, 0.11, "Na"},  {12, 1, 5172.68, 2.71, -0.39, "Mg"}, {28, 1, 6767.77, 1.83, -2.17, "Ni"},
};

std::string fmt(const char* format, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

std::string gf_fixture() {
  std::string s;
  for (const Line& l : LINES) s += fmt("%2d  %1d%8.3f%6.2f%6.2f\r\n", l.z, l.stage, l.air / 10.0, l.ep, l.loggf);
  return s;
}

std::string vald_fixture() {
  std::string s =
      " 5000.00000, 7000.00000, 6, 9999, 1.0 Wavelength region, lines selected, lines processed, Vmicro\n"
      "                                                  Damping parameters    Lande  Central\n" +
      VALD_SPECIES_ION + "       WL_vac(A)  Excit(eV) Vmic log gf* Rad.   Stark   Waals   factor  depth  Reference\n";
  for (const Line& l : LINES)
    s += fmt("'%s %d',%16.4f,%8.4f, 1.0,%7.3f, 8.000,-6.000,  -7.500,  1.000, 0.500, 'test'\n", l.symbol, l.stage,
             air_to_vacuum(l.air), l.ep, l.loggf);
  return s + "* oscillator strengths were scaled by the solar isotopic ratios.\n References:\n";
}

std::string gfall_fixture(bool vacuum) {
  std::string s;
  for (const Line& l : LINES) {
    const double nm = (vacuum ? air_to_vacuum(l.air) : l.air) / 10.0;
    const double e_low = l.ep * 8065.544;
    const double e_up = e_low + 1.0e8 / air_to_vacuum(l.air);
    s += fmt("%11.4f%7.3f%6.2f%12.3f%5.1f %-10s%12.3f%5.1f %-10s%6.2f%6.2f%6.2f%-4s%2d%2d%3d%6.3f%3d%6.3f%5d%5d  %-44s\n",
             nm, l.loggf, l.z + (l.stage - 1) / 100.0, e_up, 2.0, "upper", e_low, 1.0, "lower", 8.0, -6.0, -7.5, "TST", 0,
             0, 0, 0.0, 0, 0.0, 0, 0, "");
  }
  return s;
}

std::string moog_fixture() {
  std::string s = "same lines, MOOG fixed format\n";
  for (const Line& l : LINES) s += fmt("%10.3f%10.1f%10.3f%10.3f%10.3f\n", l.air, l.z + (l.stage - 1) / 10.0, l.ep, l.loggf, -7.5);
  return s;
}

std::string csv_fixture() {
  std::string s = "wavelength,element,ion,ep,loggf\n";
  for (const Line& l : LINES) s += fmt("%.2f,%s,%d,%.2f,%.2f\n", l.air, l.symbol, l.stage, l.ep, l.loggf);
  return s;
}

TEST_F(FormatsTest, SameLinesInEveryFormatReadAlike) {
  struct Fixture {
    const char* name;
    std::string content;
    LineListFormat format;
  };
  const Fixture fixtures[] = {
      {"GF.55", gf_fixture(), LineListFormat::Gf},        {"lines.vald", vald_fixture(), LineListFormat::Vald},
      {"gfall.dat", gfall_fixture(false), LineListFormat::Gfall}, {"gfallvac.dat", gfall_fixture(true), LineListFormat::Gfall},
      {"lines.moog", moog_fixture(), LineListFormat::Moog}, {"lines.csv", csv_fixture(), LineListFormat::Csv},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const LineList list = read_line_list(write(f.name, f.content));
    EXPECT_EQ(list.format, f.format);
    ASSERT_EQ(list.lines.size(), std::size(LINES));
    for (std::size_t i = 0; i < std::size(LINES); ++i) {
      const Line& want = LINES[i];
      const ListedLine& got = list.lines[i];
      EXPECT_EQ(got.atomic_number, want.z);
      EXPECT_EQ(got.stage, want.stage);
      EXPECT_NEAR(got.wavelength, want.air, 0.001);
      EXPECT_NEAR(got.excitation_potential, want.ep, 1.0e-5);
      EXPECT_EQ(got.log_gf, static_cast<float>(want.loggf));
    }
  }
}

TEST_F(FormatsTest, GfDirectoryWrittenAndReadBack) {
  const LineList source = read_line_list(write("lines.vald", vald_fixture()));
  std::vector<std::string> warnings;
  write_gf_directory(source, dir.path() / "GF", warnings);
  EXPECT_TRUE(warnings.empty());
  for (int band = 35; band <= 100; ++band) EXPECT_TRUE(std::filesystem::exists(dir.path() / "GF" / ("GF." + std::to_string(band))));
  const std::string band51 = tavek::testing::read_file_bytes(dir.path() / "GF" / "GF.51");
  EXPECT_EQ(band51, "26  1 500.186  3.88  0.01\r\n22  2 500.516  1.57 -2.73\r\n");
  const LineList back = read_line_list(dir.path() / "GF");
  ASSERT_EQ(back.lines.size(), source.lines.size());
  // Read back in band order, sorted by wavelength within a band.
  for (std::size_t i = 1; i < back.lines.size(); ++i) EXPECT_LT(back.lines[i - 1].wavelength, back.lines[i].wavelength);
  for (const ListedLine& b : back.lines) {
    bool found = false;
    for (const ListedLine& s : source.lines) {
      if (std::fabs(s.wavelength - b.wavelength) > 0.005) continue;
      found = true;
      EXPECT_EQ(s.atomic_number, b.atomic_number);
      EXPECT_EQ(s.stage, b.stage);
      EXPECT_NEAR(s.excitation_potential, b.excitation_potential, 0.005);
      EXPECT_NEAR(s.log_gf, b.log_gf, 0.005);
    }
    EXPECT_TRUE(found) << b.wavelength;
  }
  // Written again from what was read: the same bytes.
  std::vector<std::string> w2;
  write_gf_directory(back, dir.path() / "GF2", w2);
  EXPECT_EQ(tavek::testing::read_file_bytes(dir.path() / "GF2" / "GF.51"), band51);
}

TEST_F(FormatsTest, GfWriterWarnings) {
  LineList list;
  list.files.push_back("memory");
  ListedLine l;
  l.atomic_number = 26;
  l.stage = 1;
  l.excitation_potential = 1.0f;
  l.log_gf = -1.0f;
  for (int i = 0; i < 10001; ++i) {
    l.wavelength = 5000.0 + i * 0.009;
    list.lines.push_back(l);
  }
  l.wavelength = 3000.0;  // outside the bands
  list.lines.push_back(l);
  l.wavelength = 5000.0;
  l.excitation_potential = 1234.5f;  // does not fit F6.2
  list.lines.push_back(l);
  std::vector<std::string> warnings;
  write_gf_directory(list, dir.path() / "GF", warnings);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[0].find("1 lines outside"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("1 lines not written"), std::string::npos) << warnings[1];
  EXPECT_NE(warnings[2].find("GF.51 has 10001 records"), std::string::npos) << warnings[2];
}

TEST_F(FormatsTest, CsvWrittenAndReadBackExactly) {
  LineList source = read_line_list(write("lines.vald", vald_fixture()));
  source.lines[0].measured_ew = 45.25f;
  source.lines[1].gamma_waals = 350.257f;
  source.lines[1].waals_kind = WaalsKind::AboPacked;
  source.lines[2].gamma_waals = -31.2f;
  source.lines[2].waals_kind = WaalsKind::MoogLogC6;
  std::ostringstream out;
  write_csv(source, out);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "wavelength,element,ion,ep,loggf,ew,gamma_rad,gamma_stark,gamma_waals,waals_kind");
  const LineList back = read_line_list(write("back.csv", out.str()));
  EXPECT_EQ(back.format, LineListFormat::Csv);
  ASSERT_EQ(back.lines.size(), source.lines.size());
  for (std::size_t i = 0; i < back.lines.size(); ++i) {
    const ListedLine& a = source.lines[i];
    const ListedLine& b = back.lines[i];
    EXPECT_EQ(a.atomic_number, b.atomic_number);
    EXPECT_EQ(a.stage, b.stage);
    // The wavelength as listed, which gives the same store record (nm in single precision).
    EXPECT_EQ(to_line_record(a).wavelength_nm, to_line_record(b).wavelength_nm);
    EXPECT_EQ(a.excitation_potential, b.excitation_potential);
    EXPECT_EQ(a.log_gf, b.log_gf);
    EXPECT_EQ(a.gamma_rad, b.gamma_rad);
    EXPECT_EQ(a.gamma_stark, b.gamma_stark);
    EXPECT_EQ(a.gamma_waals, b.gamma_waals);
    EXPECT_EQ(a.waals_kind, b.waals_kind);
    EXPECT_EQ(std::isnan(a.measured_ew), std::isnan(b.measured_ew));
    if (!std::isnan(a.measured_ew)) {
      EXPECT_EQ(a.measured_ew, b.measured_ew);
    }
  }
}

// The shared line library: the GF reader gives, through to_line_record, the very records the
// interactive store holds for a window.
TEST(SharedLibrary, GfReaderMatchesTheInteractiveStore) {
  const auto base = tavek::testing::shared_data_dir();
  if (base.empty()) GTEST_SKIP() << "shared line library absent (GF/GF.35 ... GF/GF.100)";
  const LineList list = read_line_list(base / "GF", LineListFormat::Gf);
  EXPECT_EQ(list.files.size(), 66u);
  EXPECT_GT(list.lines.size(), 90000u);  // every record: no per-band or per-run cap
  for (const tavek::WavelengthWindow window : {tavek::WavelengthWindow{5000, 5099}, tavek::WavelengthWindow{4950, 5160},
                                               tavek::WavelengthWindow{3400, 3600}, tavek::WavelengthWindow{9800, 10000}}) {
    SCOPED_TRACE(window.lower);
    auto store = std::make_unique<tavek::LineStore>();
    tavek::load_line_store(window, base, *store);
    std::vector<tavek::LineRecord> expected;
    for (int i = 0; i < store->count; ++i)
      if (store->slots[static_cast<std::size_t>(i)].stage != 0) expected.push_back(store->slots[static_cast<std::size_t>(i)]);
    std::vector<tavek::LineRecord> got;
    for (const ListedLine& l : list.lines) {
      const tavek::LineRecord r = to_line_record(l);
      const float angstrom = r.wavelength_nm * 10.0f;  // the store's own window test
      if (angstrom >= static_cast<float>(window.lower) && angstrom <= static_cast<float>(window.upper)) got.push_back(r);
    }
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_FALSE(got.empty());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].atomic_number, expected[i].atomic_number);
      EXPECT_EQ(got[i].stage, expected[i].stage);
      EXPECT_EQ(got[i].wavelength_nm, expected[i].wavelength_nm);  // bit for bit
      EXPECT_EQ(got[i].excitation_potential, expected[i].excitation_potential);
      EXPECT_EQ(got[i].log_gf, expected[i].log_gf);
      if (::testing::Test::HasFailure()) break;
    }
  }
}

// double(float nm) * 10, back through double / 10 to float: the same float, for every record of
// the library.
TEST(SharedLibrary, WavelengthFloatRoundTrips) {
  const auto base = tavek::testing::shared_data_dir();
  if (base.empty()) GTEST_SKIP() << "shared line library absent";
  const LineList list = read_line_list(base / "GF");
  for (const ListedLine& l : list.lines) {
    const float nm = static_cast<float>(l.wavelength / 10.0);
    ASSERT_EQ(static_cast<double>(nm) * 10.0, l.wavelength);
  }
  const LineList band = read_line_list(base / "GF" / "GF.51");
  EXPECT_EQ(band.format, LineListFormat::Gf);
}

}  // namespace
