// Per reader: its main paths, malformed records (errors name file, line and column), and
// automatic detection of each format. Fixtures are small strings written to temporary files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "formats/air_vacuum.hpp"
#include "formats/periodic_table.hpp"
#include "data/element_table.hpp"
#include "formats_test_support.hpp"

using namespace tavek::formats;
using tavek::Physics;
using tavek::formats::testing::VALD_SPECIES_ION;
using tavek::formats::testing::FormatsTest;
using tavek::formats::testing::has_notice;

namespace {

const std::string VALD_STELLAR_HEADER =
    " 5000.00000, 5010.00000, 3, 6413, 1.0 Wavelength region, lines selected, lines processed, Vmicro\n"
    "                                                  Damping parameters    Lande  Central\n" +
    VALD_SPECIES_ION + "       WL_air(A)  Excit(eV) Vmic log gf* Rad.   Stark   Waals   factor  depth  Reference\n";

// A gfall record: Fe I 500.1864 nm, log gf 0.010, E 31310.000 (lower), E' -51297.000 (predicted).
std::string gfall_record(const char* code = "26.00", const char* nm = "500.1864") {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%11s%7.3f%6s%12.3f%5.1f %-10s%12.3f%5.1f %-10s%6.2f%6.2f%6.2f%-4s%2d%2d%3d%6.3f%3d%6.3f%5d%5d  %-44s",
                nm, 0.010, code, 31310.000, 4.0, "s4d 5F", -51297.000, 4.0, "s4f 5G", 8.17, -5.48, -7.47, "K07", 0, 0, 0, 0.0, 0,
                0.0, 0, 0, "");
  return buf;
}

const std::string VALD_TRAILER =
    "'castelli_ap00k2_T05750G40.krz',\n"
    "'H :  0.92','He: -1.11',\n"
    "* oscillator strengths were scaled by the solar isotopic ratios.\n"
    " References:\n"
    "  1. Kurucz obs. energy level: Fe 1\n";

TEST_F(FormatsTest, ValdStellarAirWithMoleculeAndAbo) {
  const auto path = write("a.vald", VALD_STELLAR_HEADER +
      "'Fe 1',        5001.8640,  3.8820, 1.0,  0.010, 8.240,-5.810, 350.257,  1.500, 0.700, 'ref'\n"
      "'TiO 1',       5002.0000,  0.5000, 1.0, -2.000, 0.000, 0.000,   0.000,  0.000, 0.100, 'ref'\n"
      "'Ca 2',        5003.1000,  7.5000, 1.0, -1.500, 0.000, 0.000,   0.000,  1.000, 0.050, 'ref'\n" + VALD_TRAILER);
  const LineList list = read_line_list(path, LineListFormat::Vald);
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_EQ(list.skipped_count("molecule"), 1);
  EXPECT_EQ(list.skipped[0].first_line, 5);
  const ListedLine& fe = list.lines[0];
  EXPECT_EQ(fe.atomic_number, 26);
  EXPECT_DOUBLE_EQ(fe.wavelength, 5001.864);  // air: unchanged
  EXPECT_EQ(fe.waals_kind, WaalsKind::AboPacked);
  EXPECT_EQ(fe.gamma_waals, 350.257f);
  const ListedLine& ca = list.lines[1];
  EXPECT_EQ(ca.atomic_number, 20);
  EXPECT_EQ(ca.stage, 2);
  EXPECT_TRUE(std::isnan(ca.gamma_rad));  // 0.000: no value
  EXPECT_TRUE(std::isnan(ca.gamma_waals));
  EXPECT_EQ(ca.waals_kind, WaalsKind::None);
  EXPECT_FALSE(has_notice(list, "vacuum"));
}

TEST_F(FormatsTest, ValdExtractAllInWavenumbersAndNanometres) {
  // E_low in cm^-1 and wavelengths in nm: converted.
  const auto path = write("b.vald",
      "                                                                   Lande factors        Damping parameters\n"
      "Elm Ion      WL_air(nm)  log gf* E_low(cm^-1) J lo  E_up(cm^-1) J up   lower   upper    mean   Rad.  Stark    Waals\n"
      "'Fe 1',       500.18640,  0.010, 31310.000,  4.0, 51297.000,  4.0,  1.240,  1.390,  1.320, 8.170,-5.480,-7.470,'  12 wl:K07 Fe'\n");
  const LineList list = read_line_list(path);
  ASSERT_EQ(list.lines.size(), 1u);
  EXPECT_EQ(list.format, LineListFormat::Vald);
  EXPECT_DOUBLE_EQ(list.lines[0].wavelength, 5001.864);
  EXPECT_EQ(list.lines[0].excitation_potential, static_cast<float>(31310.0 / 8065.544));
  EXPECT_TRUE(has_notice(list, "cm^-1 to eV"));
}

TEST_F(FormatsTest, GfallAirRecordsAsGiven) {
  const auto path = write("gfall.dat", gfall_record() + "\n" + gfall_record("20.01") + "\n");
  const LineList list = read_line_list(path);
  EXPECT_EQ(list.format, LineListFormat::Gfall);
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(list.lines[0].wavelength, 5001.864);  // gfall: air above 200 nm, kept
  EXPECT_EQ(list.lines[0].excitation_potential, static_cast<float>(31310.0 / 8065.544));  // lower of |E|, |E'|
  EXPECT_EQ(list.lines[1].atomic_number, 20);
  EXPECT_EQ(list.lines[1].stage, 2);
  // Named vacuum: converted.
  ReadOptions vac;
  vac.format = LineListFormat::Gfall;
  vac.gfall_medium = ReadOptions::Medium::Vacuum;
  EXPECT_DOUBLE_EQ(read_line_list(path, vac).lines[0].wavelength, vacuum_to_air(5001.864));
}

TEST_F(FormatsTest, MoogFreeFormatWithEwAndDampingKinds) {
  const auto path = write("free.moog",
      "free-format list\n"
      "5001.864 26.0 3.882 0.010 -7.47 0 45.2\n"
      "5002.000 26.1 2.000 -1.000 2.5 0 -4.5 blended\n"
      "-5002.500 26.1 2.100 -1.100 -31.2 0 0\n"
      "5003.000 22.0 1.000 -2.000 350.257 0 0\n");
  const LineList list = read_line_list(path);
  EXPECT_EQ(list.format, LineListFormat::Moog);
  EXPECT_TRUE(has_notice(list, "free format"));
  ASSERT_EQ(list.lines.size(), 4u);
  EXPECT_EQ(list.lines[0].measured_ew, 45.2f);
  EXPECT_EQ(list.lines[0].waals_kind, WaalsKind::LogGamma6);
  EXPECT_EQ(list.lines[1].waals_kind, WaalsKind::MoogUnsoldFactor);
  EXPECT_FLOAT_EQ(list.lines[1].measured_ew, static_cast<float>(std::pow(10.0, -4.5) * 5002.0 * 1000.0));  // log(RW)
  EXPECT_EQ(list.lines[2].wavelength, 5002.5);                     // blend member
  EXPECT_EQ(list.lines[2].measured_ew, list.lines[1].measured_ew);  // EW of the line before
  EXPECT_EQ(list.lines[2].waals_kind, WaalsKind::MoogLogC6);
  EXPECT_EQ(list.lines[3].waals_kind, WaalsKind::AboPacked);
}

TEST_F(FormatsTest, MoogFixedFormatEwColumnAndCm1Energies) {
  const auto path = write("fixed.moog",
      "fixed\n"
      "  5001.864      26.0 31310.000     0.010                          45.2\n"
      "  5002.000      26.1 16130.000    -1.000                              \n");
  const LineList list = read_line_list(path, LineListFormat::Moog);
  EXPECT_TRUE(has_notice(list, "fixed format"));
  EXPECT_TRUE(has_notice(list, "cm^-1"));
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_EQ(list.lines[0].measured_ew, 45.2f);
  EXPECT_TRUE(std::isnan(list.lines[1].measured_ew));
  EXPECT_EQ(list.lines[0].excitation_potential, static_cast<float>(31310.0 / 8065.544));
}

TEST_F(FormatsTest, MoogGfColumnWithoutNegativeValueIsGf) {
  const auto path = write("gf.moog", "title\n5001.864 26.0 3.882 2.0\n5002.864 26.0 3.882 0.5\n");
  const LineList list = read_line_list(path, LineListFormat::Moog);
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_FLOAT_EQ(list.lines[0].log_gf, static_cast<float>(std::log10(2.0)));
  EXPECT_TRUE(has_notice(list, "read as gf"));
}

TEST_F(FormatsTest, CsvSymbolsNumbersAndRomanIons) {
  const auto path = write("m.csv",
      "# measured lines\n"
      "Wavelength,Element,Ion,EP,logGF,ew,note\n"
      "5001.864,Fe,1,3.882,0.010,45.2,strong\n"
      "5002.000,FE,II,2.0,-1,,\n"
      "5003.000,22,i,1.0,-2,,\n");
  const LineList list = read_line_list(path);
  EXPECT_EQ(list.format, LineListFormat::Csv);
  ASSERT_EQ(list.lines.size(), 3u);
  EXPECT_EQ(list.lines[0].measured_ew, 45.2f);
  EXPECT_EQ(list.lines[1].atomic_number, 26);
  EXPECT_EQ(list.lines[1].stage, 2);
  EXPECT_TRUE(std::isnan(list.lines[1].measured_ew));
  EXPECT_EQ(list.lines[2].atomic_number, 22);
  EXPECT_EQ(list.lines[2].stage, 1);
  EXPECT_EQ(list.lines[2].source_line, 5);
  EXPECT_TRUE(has_notice(list, "CSV columns not read: \"note\""));
}

TEST_F(FormatsTest, GfSingleBandFileAndDirectory) {
  std::filesystem::create_directory(dir.path() / "GF");
  write("GF/GF.50", "26  1 499.000  2.20 -1.50\r\n\r\n");
  write("GF/GF.51", "12  1 500.000  2.71 -0.39\r\n 8  3 500.500  9.00 -3.00\r\n26  0 501.000  0.00  0.00\r\n");
  const LineList all = read_line_list(dir.path());  // a working directory holding GF/
  EXPECT_EQ(all.format, LineListFormat::Gf);
  ASSERT_EQ(all.lines.size(), 3u);
  EXPECT_EQ(all.files.size(), 2u);
  EXPECT_EQ(all.file_of(all.lines[1]).filename(), "GF.51");
  EXPECT_EQ(all.skipped_count("blank record"), 1);
  EXPECT_EQ(all.skipped_count("stage 0 record"), 1);
  EXPECT_EQ(all.lines[2].stage, 3);  // kept; the computation will not use it
  EXPECT_EQ(computability(all.lines[2], Physics::Classic), Computability::Stage);
  EXPECT_EQ(computability(all.lines[1], Physics::Classic), Computability::Usable);
  const LineList one = read_line_list(dir.path() / "GF" / "GF.51");
  EXPECT_EQ(one.format, LineListFormat::Gf);
  EXPECT_EQ(one.lines.size(), 2u);
}

// The classic physics computes its 39 elements C-Hg; the modern one every element He-U with a
// stable isotope. Each refusal says why.
TEST(Computability, ElementsOfEachPhysics) {
  struct Case {
    int z;
    bool classic, modern;
    const char* classic_reason;  // part of the refusal's text
  };
  const Case cases[] = {
      {1, false, false, "H (Z = 1) is not computed: its lines need Stark-broadened profiles"},
      {2, false, true, "He (Z = 2) is computed by the modern physics only"},
      {3, false, true, "Li (Z = 3) is computed by the modern physics only"},
      {19, false, true, "K (Z = 19) is computed by the modern physics only"},
      {26, true, true, ""},
      {43, false, false, "Tc (Z = 43) is not computed: it has no stable isotope"},
      {80, true, true, ""},
      {90, false, true, "Th (Z = 90) is computed by the modern physics only"},
      {92, false, true, "U (Z = 92)"},
      {93, false, false, "is not among the elements the program computes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    ListedLine line;
    line.atomic_number = c.z;
    line.stage = 1;
    EXPECT_EQ(computability(line, Physics::Classic) == Computability::Usable, c.classic);
    EXPECT_EQ(computability(line, Physics::Modern) == Computability::Usable, c.modern);
    if (!c.classic) {
      EXPECT_NE(element_refusal(c.z, Physics::Classic).find(c.classic_reason), std::string::npos);
    }
    line.stage = 3;
    EXPECT_NE(computability(line, Physics::Modern), Computability::Usable);
  }
  // The modern rows follow the classic ones; each carries a weight, not an atomic number.
  const tavek::ElementTable& table = tavek::builtin_element_table();
  for (int k = 0; k < tavek::NELEM_ALL; ++k) {
    const tavek::ElementEntry& e = table[static_cast<std::size_t>(k)];
    EXPECT_EQ(tavek::find_element(table, e.atomic_number, Physics::Modern), k);
    EXPECT_EQ(tavek::find_element(table, e.atomic_number, Physics::Classic).has_value(), k < tavek::NELEM);
    EXPECT_GT(e.atomic_weight, 1.5f * static_cast<float>(e.atomic_number)) << k;
  }
}

TEST(PeriodicTable, SymbolsAgreeWithTheElementTable) {
  for (const auto& e : tavek::builtin_element_table()) {
    std::string symbol(e.symbol, 2);
    if (symbol[1] == ' ') symbol.resize(1);
    EXPECT_EQ(element_symbol(e.atomic_number), symbol);
    EXPECT_EQ(atomic_number_of(symbol), e.atomic_number);
  }
  EXPECT_EQ(element_symbol(99), "Es");
  EXPECT_EQ(atomic_number_of("fe", true), 26);
  EXPECT_EQ(atomic_number_of("fe"), 0);
  EXPECT_EQ(element_symbol(100), "");
}

// ---------------------------------------------------------------------------------------------
// Malformed records: the error names file, line and column.

struct BadCase {
  const char* name;
  LineListFormat format;
  std::string content;
  int line;
  int column;
  const char* message_part;
};

class MalformedTest : public FormatsTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(MalformedTest, ErrorNamesFileLineColumn) {
  const BadCase& c = GetParam();
  const auto path = write(std::string(c.name) + ".txt", c.content);
  try {
    read_line_list(path, c.format);
    FAIL() << "no error";
  } catch (const LineListError& e) {
    EXPECT_EQ(e.file, path.string());
    EXPECT_EQ(e.line, c.line) << e.what();
    EXPECT_EQ(e.column, c.column) << e.what();
    // Column 0: a value checked after reading, located by its line alone.
    const std::string prefix =
        path.string() + ":" + std::to_string(c.line) + (c.column > 0 ? ":" + std::to_string(c.column) : std::string()) + ": ";
    EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
  }
}

const std::string GFALL_OK = gfall_record() + "\n";

INSTANTIATE_TEST_SUITE_P(
    Readers, MalformedTest,
    ::testing::Values(
        BadCase{"gf_number", LineListFormat::Gf, "26  1 500.000  2.20 -1.50\r\n26  1 5x0.123  2.20 -1.50\r\n", 2, 6, "columns 6-13"},
        BadCase{"gf_z", LineListFormat::Gf, "-1  1 500.000  2.20 -1.50\r\n", 1, 1, "atomic number"},
        BadCase{"vald_number", LineListFormat::Vald,
                VALD_STELLAR_HEADER + "'Fe 1',        5001.8640,  3.88x0, 1.0,  0.010, 8.240,-5.810, -7.4, 1.5, 0.7, 'r'\n", 4, 28,
                "malformed number \"3.88x0\""},
        BadCase{"vald_short", LineListFormat::Vald, VALD_STELLAR_HEADER + "'Fe 1',        5001.8640,  3.8820, 1.0\n", 4, 39,
                "4 fields, 11 expected"},
        BadCase{"vald_species", LineListFormat::Vald,
                VALD_STELLAR_HEADER + "'Xq 1',        5001.8640,  3.8820, 1.0,  0.010, 8.240,-5.810, -7.4, 1.5, 0.7, 'r'\n", 4, 1,
                "unknown species \"Xq 1\""},
        BadCase{"vald_heading", LineListFormat::Vald, VALD_SPECIES_ION + "   WL_air(A)  Excit(eV) Vmic log gf* Gamma\n", 1, 46,
                "unknown VALD column heading \"Gamma\""},
        BadCase{"vald_after_end", LineListFormat::Vald,
                VALD_STELLAR_HEADER + "garbage\n'Fe 1',        5001.8640,  3.8820, 1.0,  0.010, 8.240,-5.810, -7.4, 1.5, 0.7, 'r'\n", 5, 1,
                "after the end of the VALD line data"},
        BadCase{"vald_long", LineListFormat::Vald,
                VALD_SPECIES_ION + "        WL_air(A)  log gf* E_low(eV) J lo E_up(eV)  J up   lower   upper   mean   Rad.   Stark   Waals   depth\n"
                "'Ti 1',        5000.1235, -0.760,  3.1124,  2.0,  5.5920,  3.0,  1.930,  1.360,  0.780, 7.970,-5.260,  -7.540, 0.018,\n"
                "'  LS    z5S*'\n'  LS   3D'\n'_  Kurucz'\n"
                "'Ti 1',        5000.1235, -0.760,  3.1124,  2.0,  5.5920,  3.0,  1.930,  1.360,  0.780, 7.970,-5.260,  -7.540, 0.018,\n"
                "'  LS    z5S*'\n* end\n",
                8, 1, "three quoted lines"},
        BadCase{"gfall_short", LineListFormat::Gfall, GFALL_OK + GFALL_OK.substr(0, 60) + "\n", 2, 61, "60 columns"},
        BadCase{"gfall_wl", LineListFormat::Gfall, gfall_record("26.00", "500.18x4") + "\n", 1, 1, "malformed wavelength in columns 1-11"},
        BadCase{"gfall_code", LineListFormat::Gfall, gfall_record("ab.c") + "\n", 1, 19,
                "malformed element code"},
        BadCase{"moog_free", LineListFormat::Moog, "title\n5001.864 26.0 3.88x -1.0\n", 2, 15, "malformed number \"3.88x\""},
        BadCase{"moog_fixed", LineListFormat::Moog, "title\n  5001.864      26.0     3.882    -1.000\n  5002.864      26.0     3.882    -1.0x0\n",
                3, 35, "malformed log gf \"-1.0x0\""},
        BadCase{"moog_gf", LineListFormat::Moog, "title\n5001.864 26.0 3.882 2.0\n5002.864 26.0 3.882 0\n", 3, 21, "gf must be positive"},
        BadCase{"csv_header", LineListFormat::Csv, "wavelength,element,ep,loggf\n5000,Fe,1,2\n", 1, 1, "no \"ion\" column"},
        BadCase{"csv_element", LineListFormat::Csv, "wavelength,element,ion,ep,loggf\n5000.1,Xx,1,2.0,-1\n", 2, 8, "unknown element \"Xx\""},
        BadCase{"csv_ion", LineListFormat::Csv, "wavelength,element,ion,ep,loggf\n5000.1,Fe,one,2.0,-1\n", 2, 11, "malformed ion"},
        BadCase{"csv_count", LineListFormat::Csv, "wavelength,element,ion,ep,loggf\n5000.1,Fe,1,2.0,-1,7\n", 2, 20, "6 fields, 5 in the header"},
        BadCase{"csv_ep", LineListFormat::Csv, "wavelength,element,ion,ep,loggf\n5000.1,Fe,1,,-1\n", 2, 13, "empty ep"},
        // Values a double holds but a float does not: an error at the field, never a
        // dereferenced empty value (they gave a different width in each build).
        BadCase{"moog_tiny_loggf", LineListFormat::Moog, "x\n 5000.50 26.0 2.00 1e-320\n 5001.50 26.0 2.00 -1.00\n", 2, 20,
                "log gf \"1e-320\" is out of the range of a single-precision number"},
        BadCase{"moog_tiny_damping", LineListFormat::Moog, "x\n 5000.50 26.0 2.00 -1.0 1e-50\n", 2, 25, "damping \"1e-50\" is out of the range"},
        BadCase{"moog_huge_ew", LineListFormat::Moog, "x\n5000.50 26.0 2.00 -1.0 0 0 1e39\n", 2, 28, "EW \"1e39\" is out of the range"},
        BadCase{"vald_tiny_loggf", LineListFormat::Vald,
                VALD_STELLAR_HEADER + "'Fe 1',        5001.8640,  3.8820, 1.0,  1e-50, 8.240,-5.810, -7.4, 1.5, 0.7, 'r'\n", 4, 42,
                "log gf \"1e-50\" is out of the range"},
        BadCase{"vald_huge_rad", LineListFormat::Vald,
                VALD_STELLAR_HEADER + "'Fe 1',        5001.8640,  3.8820, 1.0,  0.010, 8e99,-5.810, -7.4, 1.5, 0.7, 'r'\n", 4, 49,
                "radiative damping \"8e99\" is out of the range"},
        BadCase{"vald_double_overflow", LineListFormat::Vald,
                VALD_STELLAR_HEADER + "'Fe 1',        5001.8640,  3.8820, 1.0,  0.010, 8.240,-5.810, -7.4, 1.5, 1e999, 'r'\n", 4, 74,
                "\"1e999\" is out of the range of a double-precision number"},
        BadCase{"csv_tiny_ep", LineListFormat::Csv, "wavelength,element,ion,ep,loggf\n5000.1,Fe,1,1e-60,-1\n", 2, 13, "ep \"1e-60\" is out"},
        BadCase{"gfall_tiny_loggf", LineListFormat::Gfall, gfall_record().replace(11, 7, " 1e-99") + "\n", 1, 12, "out of the range"},
        // Binary data is refused at its first NUL byte, wherever it is.
        BadCase{"nul_csv", LineListFormat::Csv, std::string("wavelength,element,ion,ep,loggf\n5000.1,F\0e,1,2,-1\n", 47), 2, 9,
                "a NUL byte"},
        BadCase{"nul_auto", LineListFormat::Auto, std::string("x\r\n\r\0", 6), 3, 1, "a NUL byte"},
        // Values no line has.
        BadCase{"moog_negative_ep", LineListFormat::Moog, "x\n5000.50 26.0 -3.0 -1.0\n", 2, 0, "EP -3 eV is negative"},
        BadCase{"vald_negative_wavelength", LineListFormat::Vald,
                VALD_STELLAR_HEADER + "'Fe 1',        -5001.8640,  3.8820, 1.0,  0.010, 8.240,-5.810, -7.4, 1.5, 0.7, 'r'\n", 4, 0,
                "wavelength -5001.864 Å is not positive"},
        // A species of a thousand-digit atom count is no formula (and no integer overflow).
        BadCase{"vald_species_count", LineListFormat::Vald,
                VALD_STELLAR_HEADER + "'Ti99999999999 1', 5001.8640,  3.8820, 1.0,  0.010, 8.240,-5.810, -7.4, 1.5, 0.7, 'r'\n", 4, 1,
                "unknown species"},
        BadCase{"csv_ep_in_wavenumbers", LineListFormat::Csv, "wavelength,element,ion,ep,loggf\n5000.1,Fe,1,19350.9,-1\n", 2, 0,
                "EP 19350.9 eV is beyond 50 eV, above every level of a neutral or singly ionised atom: was it written in "
                "cm^-1?"},
        BadCase{"csv_negative_ew", LineListFormat::Csv, "wavelength,element,ion,ep,loggf,ew\n5000.1,Fe,1,2,-1,-5\n", 2, 0,
                "equivalent width -5 mÅ is negative"},
        // A free-format line among fixed ones that give widths: its last number cannot be placed.
        BadCase{"moog_unplaceable_width", LineListFormat::Moog,
                "x\n  5000.500      26.0      2.00     -1.00                          45.0\n5001.5 26.0 2.00 -1.00 45\n", 3, 24,
                "\"45\" would be read as damping"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Auto detection

struct DetectCase {
  const char* name;
  std::string content;
  LineListFormat format;
};

class DetectTest : public FormatsTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectTest, ChoosesTheFormat) {
  const auto path = write(std::string(GetParam().name) + ".list", GetParam().content);
  EXPECT_EQ(detect_format(path), GetParam().format);
  const LineList list = read_line_list(path);
  EXPECT_TRUE(has_notice(list, std::string("format detected: ") + format_name(GetParam().format)));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DetectTest,
    ::testing::Values(DetectCase{"vald", VALD_STELLAR_HEADER + VALD_TRAILER, LineListFormat::Vald},
                      DetectCase{"gfall", GFALL_OK, LineListFormat::Gfall},
                      DetectCase{"gf", "26  1 500.123  2.20 -1.50\r\n12  1 500.200  2.71 -0.39\r\n", LineListFormat::Gf},
                      DetectCase{"moog", "comment line\n  5001.864      26.0     3.882    -1.000\n", LineListFormat::Moog},
                      DetectCase{"moog_free", "x\n5001.864 26.1 3.882 -1.0 0 0 22.0\n", LineListFormat::Moog},
                      DetectCase{"csv", "wavelength,element,ion,ep,loggf\n5000.1,Fe,1,2.0,-1\n", LineListFormat::Csv},
                      // Excel's "CSV UTF-8" (a byte-order mark, CR LF), and the program's own log_gf heading
                      DetectCase{"csv_excel", "\xEF\xBB\xBFWavelength,Element,Ion,EP,log_gf\r\n5000.1,Fe,1,2.0,-1\r\n", LineListFormat::Csv},
                      DetectCase{"gfall_bom_cr", "\xEF\xBB\xBF" + gfall_record() + "\r" + gfall_record() + "\r", LineListFormat::Gfall}),
    [](const auto& info) { return std::string(info.param.name); });

// Line ends of every kind and lines of any length are read whole: nothing is cut or merged.
TEST_F(FormatsTest, AnyLineEndAndAnyLineLength) {
  std::string gfall_cr;
  for (int i = 0; i < 400; ++i) gfall_cr += gfall_record() + "\r";
  EXPECT_EQ(read_line_list(write("cr.gfall", gfall_cr)).lines.size(), 400u);
  const std::string long_comment(100000, 'c');
  const LineList moog = read_line_list(write("long.moog", "x\n5000.5 26.0 2.0 -1.0 0 0 45.0 " + long_comment + "\r\n5001.5 26.0 2.0 -1.0 1 2 3\n"));
  ASSERT_EQ(moog.lines.size(), 2u);
  EXPECT_EQ(moog.lines[1].source_line, 3);
  // A blank line of a million blanks and then a number is not blank.
  EXPECT_THROW(read_line_list(write("blank.csv", "wavelength,element,ion,ep,loggf\n" + std::string(1000000, ' ') + "1\n"),
                              LineListFormat::Csv),
               LineListError);
}

// A CSV header that names wavelength but lacks a required column says which is missing.
TEST_F(FormatsTest, CsvHeaderWithoutAColumnSaysWhich) {
  try {
    read_line_list(write("m.csv", "wavelength,element,ion,loggf,ew\n5000.1,Fe,1,-1,20\n"));
    FAIL();
  } catch (const LineListError& e) {
    EXPECT_TRUE(e.format_unknown);
    EXPECT_NE(std::string(e.what()).find("a CSV header without the column ep"), std::string::npos) << e.what();
  }
}

// The long format's term and reference lines, quoted or not, are skipped; a record after them
// is read, not taken for data after the end.
TEST_F(FormatsTest, ValdLongFormatWithOrWithoutQuotes) {
  const std::string heading = VALD_SPECIES_ION +
                              "        WL_air(A)  log gf* E_low(eV) J lo E_up(eV)  J up   lower   upper   mean   Rad.   Stark   Waals   depth\n";
  const std::string record =
      "'Ti 1',        5000.1235, -0.760,  3.1124,  2.0,  5.5920,  3.0,  1.930,  1.360,  0.780, 7.970,-5.260,  -7.540, 0.018,\n";
  for (const std::string& terms : {std::string("'  LS    z5S*'\n'  LS   3D'\n'_  Kurucz'\n"),
                                  std::string("  LS                 3d2.(3P).4s.4p.(3P*) z5S*\n  LS      3d2.4s.(2D).5s 3D\n"
                                              "_          Kurucz TiI 2016 Ti   1 wl:K16\n")}) {
    const LineList list = read_line_list(write("long.vald", heading + record + terms + record + terms), LineListFormat::Vald);
    EXPECT_EQ(list.lines.size(), 2u);
    EXPECT_TRUE(has_notice(list, "VALD long format"));
  }
}

// A hyperfine or isotope component's strength is the line's gf times both fractions.
TEST_F(FormatsTest, GfallHyperfineAndIsotopeFractions) {
  std::string record = gfall_record();
  record.replace(109, 6, "-0.500").replace(118, 6, "-0.301");
  const LineList list = read_line_list(write("hfs.gfall", gfall_record() + "\n" + record + "\n"), LineListFormat::Gfall);
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_EQ(list.lines[0].log_gf, 0.010f);
  EXPECT_EQ(list.lines[1].log_gf, 0.010f + -0.500f + -0.301f);
  EXPECT_TRUE(has_notice(list, "1 hyperfine or isotope components"));
}

// Fixed or free is decided line by line: a width written without a decimal point keeps its
// place, and the lines around it keep theirs.
TEST_F(FormatsTest, MoogFixedOrFreeLineByLine) {
  const LineList list = read_line_list(write("mixed.moog",
                                             "title\n"
                                             "  5000.500      26.0      2.00     -1.00                          45.0\n"
                                             "  5001.500      26.0      2.00     -1.00                            45\n"
                                             "5002.5 26.0 2.00 -1.00 2.5 0 33.0\n"
                                             "  5003.500      26.0      2.00     -1.00  2.71e-31                52.1\n"),
                                       LineListFormat::Moog);
  ASSERT_EQ(list.lines.size(), 4u);
  EXPECT_EQ(list.lines[0].measured_ew, 45.0f);
  EXPECT_EQ(list.lines[1].measured_ew, 45.0f);
  EXPECT_TRUE(std::isnan(list.lines[1].gamma_waals));
  EXPECT_EQ(list.lines[2].measured_ew, 33.0f);
  EXPECT_EQ(list.lines[2].waals_kind, WaalsKind::MoogUnsoldFactor);
  // A positive value below 1e-15 is C6 itself, as published tables print it.
  EXPECT_EQ(list.lines[3].waals_kind, WaalsKind::MoogC6);
  EXPECT_EQ(list.lines[3].gamma_waals, 2.71e-31f);
  EXPECT_EQ(list.lines[3].measured_ew, 52.1f);
  EXPECT_TRUE(has_notice(list, "3 lines in fixed format"));
}

// A band file that is not a regular file is not passed over in silence.
TEST_F(FormatsTest, GfDirectoryWithABandThatIsNoFile) {
  write("GF.51", "26  1 510.000  2.20 -1.50\r\n");
  std::filesystem::create_directory(dir.path() / "GF.52");
  try {
    read_line_list(dir.path());
    FAIL();
  } catch (const LineListError& e) {
    EXPECT_NE(std::string(e.what()).find("GF.52: a band file that is a directory"), std::string::npos) << e.what();
  }
}

TEST_F(FormatsTest, UnplaceableFileIsAnErrorNotAGuess) {
  for (const std::string& content : {std::string("hello world\nthis is not a line list\n"), std::string(""),
                                    std::string("5000.1 26\n"),
                                     std::string("| `vald.vald` | VALD3, vacuum wavelengths (`WL_vac(A)` in the header) |\n")}) {
    const auto path = write("unknown.txt", content);
    try {
      read_line_list(path);
      FAIL() << "no error for " << content;
    } catch (const LineListError& e) {
      EXPECT_TRUE(e.format_unknown);
      EXPECT_EQ(std::string(e.what()), path.string() + ": cannot tell the format: found none of: a VALD column heading (WL_air(...) or "
                         "WL_vac(...)); a CSV header naming wavelength, element, ion, ep and loggf; 160-column gfall "
                         "records; GF records (I2,2X,I1,F8.3,2F6.2); a MOOG title with lines of wavelength, species, EP "
                         "and log gf");
    }
  }
  std::filesystem::create_directory(dir.path() / "empty");
  EXPECT_THROW(read_line_list(dir.path() / "empty"), LineListError);
  EXPECT_THROW(read_line_list(dir.path() / "absent.vald"), LineListError);
}

}  // namespace

namespace tavek::formats {
namespace {

// Values that look like a slip of convention are read as given, with a warning that names the
// first line of each kind.
TEST(ConventionSlips, AreReadAndWarnedOf) {
  struct Case {
    const char* rows;
    std::vector<std::string> warnings;
  };
  const std::string header = "wavelength,element,ion,ep,loggf\n";
  const Case cases[] = {
      {"5250.21,Fe,1,0.12,-4.94\n", {}},
      {"5250.21,Fe,1,0.12,4.94\n5250.21,Fe,1,0.12,3.5\n",
       {"2 lines have log gf above +3 (first at l.csv:2): was gf written where log gf belongs?"}},
      {"5250.21,Fe,1,0.12,-4.94\n5250.21,Fe,1,25.5,-4.94\n5250.21,Fe,3,25.5,-4.94\n",
       {"1 line has an EP above 20 eV (first at l.csv:3): was it written in another unit (cm^-1 / 8065.544 is eV)?"}},
      {"525.021,Fe,1,0.12,-4.94\n1500.1,Fe,1,0.12,-4.94\n",
       {"every wavelength lies between 200 and 2600 Å, in the far ultraviolet: were they written in nm (1 nm = 10 Å)?"}},
      {"525.021,Fe,1,0.12,-4.94\n5250.21,Fe,1,0.12,-4.94\n", {}},
  };
  for (const Case& c : cases) {
    const LineList list = read_line_list_text(header + c.rows, "l.csv");
    EXPECT_EQ(list.warnings, c.warnings) << c.rows;
    EXPECT_EQ(list.lines.size(), static_cast<std::size_t>(std::count(c.rows, c.rows + std::strlen(c.rows), '\n')));
  }
}

}  // namespace
}  // namespace tavek::formats
