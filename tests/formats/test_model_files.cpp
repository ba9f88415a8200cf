// Model files: ATLAS9 decks, MARCS .mod files and the program's table read from small composed
// fixtures (values, the column mass of MARCS, the round trip of the table), every refusal with
// its file:line:column, and the shared ATLAS9 decks and MARCS solar model when present.
#include <cmath>
#include <fstream>
#include <utility>
#include <sstream>

#include "formats/model_file.hpp"
#include "formats_test_support.hpp"

using namespace tavek::formats;

namespace {

const std::string ATLAS9 =
    "TEFF   5500.  GRAVITY 4.00000 LTE\n"
    "TITLE composed deck\n"
    " ABUNDANCE SCALE   0.10000 ABUNDANCE CHANGE 1 0.92040 2 0.07834\n"
    "READ DECK6  4 RHOX,T,P,XNE,ABROSS,ACCRAD,VTURB\n"
    " 1.00000000E-03   4000.0 1.000E+01 1.000E+10 1.000E-03 1.000E-01 1.500E+05\n"
    " 1.00000000E-01   4500.0 1.000E+03 1.000E+12 1.000E-02 1.000E-01 1.500E+05\n"
    " 1.00000000E+00   6000.0 1.000E+04 1.000E+14 1.000E+00 1.000E-01 1.500E+05\n"
    " 5.00000000E+00   9000.0 5.000E+04 1.000E+16 1.000E+01 1.000E-01 1.500E+05\n"
    "PRADK 1.0000E+00\n";

const std::string MARCS =
    "composed marcs\n"
    "  5000.      Teff [K].         Last iteration; yyyymmdd=20240101\n"
    "  1.0000E+04 Surface gravity [cm/s2]\n"
    "  2.0        Microturbulence parameter [km/s]\n"
    " -0.50 +0.20 Metallicity [Fe/H] and [alpha/Fe]\n"
    "   4 Number of depth points\n"
    "Model structure\n"
    " k lgTauR  lgTau5    Depth     T        Pe          Pg         Prad       Pturb\n"
    "  1 -4.00 -3.9000 -5.000E+07  4000.0  1.0000E-02  1.0000E+02  1.0000E+00  0.0000E+00\n"
    "  2 -2.00 -1.9000 -3.000E+07  4500.0  1.0000E+00  1.0000E+03  1.0000E+00  0.0000E+00\n"
    "  3  0.00  0.1000  0.000E+00  6000.0  1.0000E+01  1.0000E+04  1.0000E+00  0.0000E+00\n"
    "  4  1.50  1.6000  1.000E+07  9000.0  1.0000E+03  5.0000E+04  1.0000E+00  0.0000E+00\n"
    " k lgTauR    KappaRoss   Density   Mu      Vconv   Fconv/F      RHOX\n"
    "  1 -4.00  1.0000E-03  1.0000E-09 1.267  0.000E+00 0.00000  1.000000E-02\n"
    "  2 -2.00  1.0000E-02  1.0000E-08 1.267  0.000E+00 0.00000  1.200000E-01\n"
    "  3  0.00  1.0000E-01  1.0000E-07 1.267  0.000E+00 0.00000  1.770000E+00\n"
    "  4  1.50  1.0000E+00  2.0000E-07 1.267  0.000E+00 0.00000  3.270000E+00\n"
    "Assorted logarithmic partial pressures\n";

const std::string TAVEK =
    "# composed by hand\n"
    "name hand-made model\n"
    "teff 5200\n"
    "log_g 3.5\n"
    "depth log_tau5000 T log_Ne\n"
    "1 -20 3900 9.5\n"
    "2 -4 4300 10.8\n"
    "3 0 6000 13.9\n"
    "4 1.5 9000 15.6\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class ModelFileTest : public tavek::formats::testing::FormatsTest {};

TEST_F(ModelFileTest, ReadsAtlas9Deck) {
  const ModelLayers m = read_model_layers(write("t.dat", ATLAS9));
  EXPECT_EQ(m.format, ModelFormat::Atlas9);
  EXPECT_EQ(m.name, "t");
  EXPECT_EQ(m.effective_temperature, 5500.0f);
  EXPECT_EQ(m.log_g, 4.0f);
  EXPECT_FLOAT_EQ(m.metallicity, -1.0f);
  EXPECT_FLOAT_EQ(m.microturbulence, 1.5f);
  ASSERT_EQ(m.size(), 4);
  EXPECT_EQ(m.column_mass[1], 0.1f);
  EXPECT_EQ(m.temperature[2], 6000.0f);
  EXPECT_FLOAT_EQ(m.log_electron_density[3], 16.0f);
  EXPECT_EQ(m.source_line[0], 5);
}

TEST_F(ModelFileTest, ReadsMarcsModelWithColumnMassFromDepthAndDensity) {
  const ModelLayers m = read_model_layers(write("m.mod", MARCS));
  EXPECT_EQ(m.format, ModelFormat::Marcs);
  EXPECT_EQ(m.name, "composed marcs");
  EXPECT_EQ(m.effective_temperature, 5000.0f);
  EXPECT_FLOAT_EQ(m.log_g, 4.0f);
  EXPECT_FLOAT_EQ(m.metallicity, -0.5f);
  EXPECT_FLOAT_EQ(m.microturbulence, 2.0f);
  ASSERT_EQ(m.size(), 4);
  // m_1 = Pg_1 / g, then the trapezoid rule in rho over the depth: the file's RHOX column.
  const float rhox[] = {0.01f, 0.12f, 1.77f, 3.27f};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.column_mass[j], rhox[j], 1e-6f * rhox[j]) << j;
  // Ne = Pe / (k T) with k = 1.38066e-16 erg/K.
  EXPECT_NEAR(m.log_electron_density[1], std::log10(1.0 / (1.38066e-16 * 4500.0)), 1e-6);
}

TEST_F(ModelFileTest, ReadsTheProgramsTableAndWritesItBackExactly) {
  const ModelLayers m = read_model_layers(write("h.txt", TAVEK));
  EXPECT_EQ(m.format, ModelFormat::Tavek);
  EXPECT_EQ(m.name, "hand-made model");
  EXPECT_EQ(m.effective_temperature, 5200.0f);
  ASSERT_EQ(m.size(), 4);
  EXPECT_EQ(m.log_tau5000[0], -20.0f);
  // Awkward floats survive a write and a read bit for bit.
  const std::vector<TavekTableRow> rows = {{-20.0f, 3873.9f, 9.497482f},
                                           {-4.184615f, 4381.8228f, 11.107741f},
                                           {0.1f / 3.0f, 6542.3335f, 13.876569f},
                                           {1.7835213f, 10214.4f, 15.886716f}};
  std::ostringstream out;
  write_tavek_model(out, "t06000g45", 6000.0f, 4.5f, rows);
  const ModelLayers back = read_model_layers(write("back.txt", out.str()));
  EXPECT_EQ(back.name, "t06000g45");
  EXPECT_EQ(back.log_g, 4.5f);
  ASSERT_EQ(back.size(), 4);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(back.log_tau5000[j], rows[j].log_tau5000);
    EXPECT_EQ(back.temperature[j], rows[j].temperature);
    EXPECT_EQ(back.log_electron_density[j], rows[j].log_electron_density);
  }
  EXPECT_TRUE(back.log_gas_pressure.empty());
  EXPECT_TRUE(std::isnan(back.metallicity));
  // With the gas pressure and [M/H] of a model that has them: a column log_Pg and a line mh.
  std::vector<TavekTableRow> with_pressure = rows;
  for (int j = 0; j < 4; ++j) with_pressure[j].log_gas_pressure = 1.0f / 3.0f + static_cast<float>(j);
  std::ostringstream out2;
  write_tavek_model(out2, "t06000g45", 6000.0f, 4.5f, with_pressure, -0.75f);
  EXPECT_NE(out2.str().find("\nmh -0.75\ndepth log_tau5000 T log_Ne log_Pg\n"), std::string::npos) << out2.str();
  const ModelLayers full = read_model_layers(write("full.txt", out2.str()));
  EXPECT_EQ(full.metallicity, -0.75f);
  ASSERT_EQ(full.log_gas_pressure.size(), 4u);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(full.log_gas_pressure[j], *with_pressure[j].log_gas_pressure);
  // A row without its log_Pg under that heading is refused at the row.
  std::string short_row = out2.str();
  short_row.erase(short_row.rfind(' '), short_row.rfind('\n') - short_row.rfind(' '));
  try {
    read_model_layers(write("short.txt", short_row));
    ADD_FAILURE() << "a row without log_Pg";
  } catch (const ModelFileError& e) {
    EXPECT_NE(std::string(e.what()).find("a row holds depth, log_tau5000, T, log_Ne, log_Pg"), std::string::npos) << e.what();
  }
}

// A grid file: decks one after another, each from its TEFF card (the third states its [M/H] in
// its TITLE alone). Each deck is ten lines long (nine without ABUNDANCE SCALE).
std::string grid_deck(const std::string& teff, const std::string& log_g, bool scale, const std::string& xne = "1.000E+10") {
  return "TEFF   " + teff + ".  GRAVITY " + log_g + " LTE\n" + "TITLE  [-1.0] VTURB=2  L/H=1.25 NOVER NEW ODF\n" +
         (scale ? "ABUNDANCE SCALE   0.10000 ABUNDANCE CHANGE 1 0.92040 2 0.07834\n" : "") +
         "READ DECK6  4 RHOX,T,P,XNE,ABROSS,ACCRAD,VTURB\n"
         "1.00000000E-03   4000.0 1.000E+01 " + xne + " 1.000E-03 1.000E-01 2.000E+05\n"
         "1.00000000E-01   4500.0 1.000E+03 1.000E+12 1.000E-02 1.000E-01 2.000E+05\n"
         "1.00000000E+00   6000.0 1.000E+04 1.000E+14 1.000E+00 1.000E-01 2.000E+05\n"
         "5.00000000E+00   9000.0 5.000E+04 1.000E+16 1.000E+01 1.000E-01 2.000E+05\n"
         "PRADK 1.0000E+00\n"
         "BEGIN                    ITERATION  15 COMPLETED\n";
}
const std::string GRID = grid_deck("5500", "4.00000", true) + grid_deck("5500", "4.50000", true) + grid_deck("5750", "4.00000", false);

TEST_F(ModelFileTest, ReadsEveryDeckOfAGridFile) {
  const auto path = write("ck-m10.dat", GRID);
  const std::vector<ModelLayers> decks = read_model_decks(path);
  ASSERT_EQ(decks.size(), 3u);
  const struct {
    float teff, log_g;
    int first_line;
    const char* name;
  } expected[] = {{5500, 4.0f, 1, "ck-m10 5500/4.00"}, {5500, 4.5f, 11, "ck-m10 5500/4.50"}, {5750, 4.0f, 21, "ck-m10 5750/4.00"}};
  for (std::size_t k = 0; k < 3; ++k) {
    const ModelLayers& m = decks[k];
    EXPECT_EQ(m.format, ModelFormat::Atlas9);
    EXPECT_EQ(m.name, expected[k].name);
    EXPECT_EQ(m.file, path.string());
    EXPECT_EQ(m.effective_temperature, expected[k].teff);
    EXPECT_EQ(m.log_g, expected[k].log_g);
    EXPECT_EQ(m.first_line, expected[k].first_line);
    EXPECT_EQ(m.source_line.front(), expected[k].first_line + (k < 2 ? 4 : 3));
    EXPECT_FLOAT_EQ(m.microturbulence, 2.0f);
    ASSERT_EQ(m.size(), 4);
    EXPECT_EQ(m.temperature[3], 9000.0f);
  }
  EXPECT_EQ(decks[0].metallicity, std::log10(0.1f));  // the ABUNDANCE SCALE
  EXPECT_EQ(decks[2].metallicity, -1.0f);             // the TITLE's [-1.0]
  // Read as one model: the first deck, and a notice that there are more.
  const ModelLayers first = read_model_layers(path);
  EXPECT_EQ(first.name, "ck-m10");
  EXPECT_EQ(first.temperature, decks[0].temperature);
  EXPECT_NE(first.notices.back().find("more than one model; the first (from line 1) was read"), std::string::npos);
}

TEST_F(ModelFileTest, FileOfOneModelReadsAsOneModel) {
  for (const std::string* text : {&ATLAS9, &MARCS, &TAVEK}) {
    const auto path = write("one.txt", *text);
    const ModelLayers one = read_model_layers(path);
    const std::vector<ModelLayers> decks = read_model_decks(path);
    ASSERT_EQ(decks.size(), 1u);
    const ModelLayers& m = decks[0];
    EXPECT_EQ(m.name, one.name);
    EXPECT_EQ(m.format, one.format);
    EXPECT_EQ(m.effective_temperature, one.effective_temperature);
    EXPECT_EQ(m.column_mass, one.column_mass);
    EXPECT_EQ(m.log_tau5000, one.log_tau5000);
    EXPECT_EQ(m.temperature, one.temperature);
    EXPECT_EQ(m.log_electron_density, one.log_electron_density);
    EXPECT_EQ(m.source_line, one.source_line);
    EXPECT_EQ(m.notices, one.notices);
  }
}

TEST_F(ModelFileTest, PicksTheDeckOfTeffAndLogGOrNamesTheNearest) {
  const auto path = write("ck-m10.dat", GRID);
  const std::vector<ModelLayers> decks = read_model_decks(path);
  EXPECT_EQ(&pick_deck(decks, 5500.0f, 4.5f), &decks[1]);
  EXPECT_EQ(&pick_deck(decks, 5750.0f, 4.0f), &decks[2]);
  try {
    pick_deck(decks, 5600.0f, 4.1f);
    FAIL() << "picked";
  } catch (const ModelFileError& e) {
    EXPECT_EQ(e.file, path.string());
    EXPECT_NE(e.message.find("no model of Teff 5600 K, log g 4.1 among its 3 models; the nearest (Teff/log g): 5500/4.00 "
                             "(line 1), 5750/4.00 (line 21), 5500/4.50 (line 11)"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ModelFileTest, GridFileRefusalsNameTheDecksLines) {
  const struct {
    std::string text;
    int line, column;
    const char* message;
  } cases[] = {
      {grid_deck("5500", "4.00000", true) + grid_deck("5500", "4.50000", true, "-1.00E+10"), 15, 35,
       "electron density XNE must be positive"},
      {grid_deck("5500", "4.00000", true) + replaced(grid_deck("5500", "4.50000", true), "READ DECK6", "DECK") +
           grid_deck("5750", "4.00000", true),
       11, 0, "no 'READ DECK6' line before the next model (line 21)"},
      {grid_deck("5500", "4.00000", true) + replaced(grid_deck("5500", "4.50000", true), "READ DECK6  4", "READ DECK6  5") +
           grid_deck("5750", "4.00000", true),
       19, 1, "announces 5 layers; row 5 is not a row of numbers"},
  };
  for (const auto& c : cases) {
    const auto path = write("grid.dat", c.text);
    try {
      read_model_decks(path);
      FAIL() << "read: " << c.message;
    } catch (const ModelFileError& e) {
      EXPECT_EQ(e.file, path.string());
      EXPECT_EQ(e.line, c.line) << e.what();
      EXPECT_EQ(e.column, c.column) << e.what();
      EXPECT_NE(e.message.find(c.message), std::string::npos) << e.what();
    }
  }
}

struct RefusedModel {
  const char* name;
  const std::string* base;
  std::string from, to;  // the change to the valid fixture
  int line, column;
  std::string message;
};

class RefusedModelFile : public tavek::formats::testing::FormatsTest,
                         public ::testing::WithParamInterface<RefusedModel> {};

TEST_P(RefusedModelFile, NamesFileLineAndColumn) {
  const RefusedModel& c = GetParam();
  const auto path = write("model", c.base ? replaced(*c.base, c.from, c.to) : c.to);
  try {
    read_model_layers(path);
    FAIL() << "read without an error";
  } catch (const ModelFileError& e) {
    EXPECT_EQ(e.file, path.string());
    EXPECT_EQ(e.line, c.line) << e.what();
    EXPECT_EQ(e.column, c.column) << e.what();
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.what();
  }
}

const RefusedModel REFUSED[] = {
    {"NotAModel", nullptr, "", "wavelength,element,ion,ep,loggf\n5000.1,Fe,1,2.2,-1.5\n", 1, 1,
     "not a model atmosphere"},
    {"Atlas9TooFewLayers", &ATLAS9, "READ DECK6  4", "READ DECK6  2", 6, 0, "2 layers; at least 3"},
    {"Atlas9DeckCutShort", &ATLAS9, "READ DECK6  4", "READ DECK6  5", 9, 1, "announces 5 layers; row 5"},
    {"Atlas9DepthNotMonotonic", &ATLAS9, " 1.00000000E+00   6000.0", " 1.00000000E-02   6000.0", 7, 2,
     "RHOX 1.00000000E-02 does not increase"},
    {"Atlas9NegativeTemperature", &ATLAS9, "   4500.0 1.000E+03", "  -4500.0 1.000E+03", 6, 18,
     "temperature T must be positive"},
    {"Atlas9NegativeElectronDensity", &ATLAS9, "1.000E+03 1.000E+12", "1.000E+03 -1.00E+12", 6, 36,
     "electron density XNE must be positive"},
    {"Atlas9NotANumber", &ATLAS9, "1.000E+04 1.000E+14", "1.000E+04 1.000X+14", 7, 36, "XNE: '1.000X+14'"},
    {"Atlas9NoGravity", &ATLAS9, "GRAVITY 4.00000", "LOGG 4.00000", 1, 15, "GRAVITY expected"},
    {"MarcsDepthNotMonotonic", &MARCS, "-3.000E+07", "-6.000E+07", 10, 19, "does not increase"},
    {"MarcsNegativePe", &MARCS, "6000.0  1.0000E+01", "6000.0 -1.0000E+01", 11, 38, "electron pressure Pe"},
    {"MarcsNegativeDensity", &MARCS, "1.0000E-02  1.0000E-08", "1.0000E-02 -1.0000E-08", 15, 23, "density"},
    {"MarcsRowMissing", &MARCS, "  4  1.50  1.6000", "  5  1.50  1.6000", 12, 3, "row of depth point 4"},
    {"MarcsNoDensityColumn", &MARCS, "Density", "Dens", 13, 1, "heading 'k ... Density ...' expected"},
    {"TableDepthNotMonotonic", &TAVEK, "3 0 6000", "3 -5 6000", 8, 3, "log_tau5000 -5 does not increase"},
    {"TableNegativeTemperature", &TAVEK, "2 -4 4300", "2 -4 -4300", 7, 6, "temperature T must be positive"},
    {"TableElectronDensityOutOfRange", &TAVEK, "13.9", "139", 8, 10, "log_Ne 139 is out of range"},
    {"TableTooFewLayers", &TAVEK, "3 0 6000 13.9\n4 1.5 9000 15.6\n", "", 7, 0, "2 layers; at least 3"},
    {"TableWithoutTeff", &TAVEK, "teff 5200\n", "", 4, 1, "'teff K' line is needed"},
    {"TableDepthOutOfOrder", &TAVEK, "4 1.5", "5 1.5", 9, 1, "depth 4 expected"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedModelFile, ::testing::ValuesIn(REFUSED),
                         [](const auto& info) { return std::string(info.param.name); });

// The shared data: the sixteen ATLAS9 decks of each set and the MARCS solar model.
std::filesystem::path shared(const std::string& relative) {
  const auto base = tavek::testing::shared_data_dir();
  return base.empty() ? std::filesystem::path{} : base / relative;
}

TEST(SharedModelFiles, ReadsEveryAtlas9Deck) {
  const auto dir = shared("atlas9");
  if (dir.empty() || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "shared ATLAS9 decks absent (../shared/data/atlas9)";
  int files = 0;
  for (const std::string set : {".", "kurucz1993"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir / set)) {
      if (entry.path().extension() != ".dat") continue;
      ++files;
      const std::string stem = entry.path().stem().string();  // t06000g45
      const ModelLayers m = read_model_layers(entry.path());
      EXPECT_EQ(m.format, ModelFormat::Atlas9);
      EXPECT_EQ(m.effective_temperature, std::stof(stem.substr(1, 5))) << entry.path();
      EXPECT_FLOAT_EQ(m.log_g, std::stof(stem.substr(7)) / 10.0f) << entry.path();
      EXPECT_TRUE(m.size() >= 63 && m.size() <= 72) << entry.path();  // 72 or 64, a repeated top layer left out
    }
  }
  EXPECT_EQ(files, 32);
}

// The Castelli & Kurucz grid files: 476 decks each, at its [M/H], in Teff then log g order, all of
// 72 rows but one of 71.
TEST(SharedModelFiles, ReadsEveryDeckOfTheCastelliKuruczGrid) {
  const auto dir = tavek::testing::shared_data_folder("atlas9/castelli-kurucz");
  if (dir.empty()) GTEST_SKIP() << "Castelli & Kurucz grid files absent (../shared/data/atlas9/castelli-kurucz)";
  const std::pair<const char*, float> files[] = {{"ck-m25.dat", -2.5f}, {"ck-m20.dat", -2.0f}, {"ck-m15.dat", -1.5f},
                                                 {"ck-m10.dat", -1.0f}, {"ck-m05.dat", -0.5f}, {"ck-p00.dat", 0.0f},
                                                 {"ck-p02.dat", 0.2f},  {"ck-p05.dat", 0.5f}};
  int short_decks = 0;
  for (const auto& [name, metallicity] : files) {
    const std::vector<ModelLayers> decks = read_model_decks(dir / name);
    ASSERT_EQ(decks.size(), 476u) << name;
    for (std::size_t k = 0; k < decks.size(); ++k) {
      const ModelLayers& m = decks[k];
      EXPECT_NEAR(m.metallicity, metallicity, 0.001f) << m.name;
      if (k > 0) {
        const ModelLayers& before = decks[k - 1];
        EXPECT_TRUE(m.effective_temperature > before.effective_temperature ||
                    (m.effective_temperature == before.effective_temperature && m.log_g > before.log_g))
            << m.name;
      }
      if (m.size() != 72) {
        ++short_decks;
        EXPECT_EQ(m.name, "ck-p05 5250/0.00");
        EXPECT_EQ(m.size(), 71);
      }
    }
  }
  EXPECT_EQ(short_decks, 1);
}

TEST(SharedModelFiles, ReadsTheMarcsSolarModel) {
  const auto path = shared("formats/marcs-sun.mod");
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "MARCS solar model absent (../shared/data/formats/marcs-sun.mod)";
  const ModelLayers m = read_model_layers(path);
  EXPECT_EQ(m.format, ModelFormat::Marcs);
  EXPECT_EQ(m.effective_temperature, 5777.0f);
  EXPECT_NEAR(m.log_g, 4.44f, 0.005f);
  ASSERT_EQ(m.size(), 56);
  // The column mass from depth and density stays within 1 % of the model's own RHOX column
  // (the last number of each row of the second table).
  std::ifstream in(path);
  std::vector<double> rhox;
  bool second = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("KappaRoss") != std::string::npos) second = true;
    else if (second && static_cast<int>(rhox.size()) < m.size()) rhox.push_back(std::stod(line.substr(line.rfind(' '))));
  }
  ASSERT_EQ(static_cast<int>(rhox.size()), m.size());
  for (int j = 0; j < m.size(); ++j) EXPECT_NEAR(m.column_mass[j] / rhox[j], 1.0, 0.01) << "layer " << j + 1;
}

}  // namespace
