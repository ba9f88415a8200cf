// A model read from a file and put on the program's scale: the same model as an ATLAS9 deck and
// as the program's table gives the same widths bit for bit; the warnings; a model that does not
// reach the continuum is refused. With the shared data: the Kurucz 6000 K decks against the
// built-in models made from them.
#include "driver/imported_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "driver/equivalent_widths.hpp"
#include "formats/line_list.hpp"
#include "model/model_grid.hpp"
#include "test_support.hpp"

namespace tavek {
namespace {

const std::string DECK =
    "TEFF   5500.  GRAVITY 4.00000 LTE\n"
    "ABUNDANCE SCALE   1.00000 ABUNDANCE CHANGE 1 0.92040 2 0.07834\n"
    "READ DECK6  6 RHOX,T,P,XNE,ABROSS,ACCRAD,VTURB\n"
    " 1.00000000E-03   3900.0 2.000E+01 3.000E+09 1.000E-03 1.000E-01 0.000E+00\n"
    " 1.00000000E-02   4200.0 2.000E+02 5.000E+10 1.000E-03 1.000E-01 0.000E+00\n"
    " 1.00000000E-01   4600.0 2.000E+03 1.000E+12 1.000E-02 1.000E-01 0.000E+00\n"
    " 1.00000000E+00   5400.0 2.000E+04 3.000E+13 1.000E+00 1.000E-01 0.000E+00\n"
    " 3.00000000E+00   7000.0 6.000E+04 1.000E+15 1.000E+01 1.000E-01 0.000E+00\n"
    " 6.00000000E+00   9500.0 1.200E+05 8.000E+15 1.000E+02 1.000E-01 0.000E+00\n";

class ImportedModelTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path write(const std::string& name, const std::string& text) {
    testing::write_file_bytes(dir.path() / name, text);
    return dir.path() / name;
  }
};

std::vector<LineRecord> some_lines() {
  return {{26, 1, 516.6282f, 0.0f, -4.2f}, {26, 1, 615.1618f, 2.18f, -3.3f}, {26, 2, 523.4625f, 3.22f, -2.18f},
          {12, 1, 517.2684f, 2.71f, -0.4f}, {22, 2, 418.8f, 1.5f, -1.0f}};
}

std::vector<float> widths(const ImportedModel& m) {
  const PreparedModel prepared(m, builtin_element_table(), 1.5f, 0.0f, false);
  std::vector<float> w;
  for (const LineOutcome& o : prepared.compute(some_lines(), 1)) w.push_back(o.result.equivalent_width);
  return w;
}

TEST_F(ImportedModelTest, DeckAndItsTableGiveTheSameWidths) {
  const ImportedModel deck = read_model_file(write("deck.dat", DECK));
  EXPECT_EQ(deck.format, formats::ModelFormat::Atlas9);
  EXPECT_EQ(deck.name, "deck");
  EXPECT_GT(deck.layer_log_tau5000.back(), 0.0f);
  // The depth points, and the file's own layers: both read back to the same model.
  for (const bool layers : {false, true}) {
    std::ostringstream table;
    formats::write_tavek_model(table, deck.name, deck.effective_temperature, deck.log_g, tavek_table_rows(deck, layers));
    const ImportedModel back = read_model_file(write("table.txt", table.str()));
    EXPECT_EQ(back.format, formats::ModelFormat::Tavek);
    EXPECT_EQ(back.columns.log_tau5000, deck.columns.log_tau5000) << layers;
    EXPECT_EQ(back.columns.temperature, deck.columns.temperature) << layers;
    EXPECT_EQ(back.columns.log_electron_density, deck.columns.log_electron_density) << layers;
    EXPECT_EQ(widths(back), widths(deck)) << layers;
  }
  for (float w : widths(deck)) EXPECT_GT(w, 1.0f);
}

TEST_F(ImportedModelTest, BuiltinModelAsATableIsTheBuiltinModel) {
  const BuiltinModel& table = MODEL_GRID[0][7];
  std::vector<formats::TavekTableRow> rows;
  for (int d = 0; d < NDEPTH; ++d) rows.push_back({table.log_tau5000[d], table.temperature[d], table.log_electron_density[d]});
  std::ostringstream text;
  formats::write_tavek_model(text, "dwarf-6000", 6000.0f, 4.5f, rows);
  const ImportedModel m = read_model_file(write("dwarf-6000.txt", text.str()));
  const ModelAtmosphere a = imported_model_atmosphere(m), b = builtin_model_atmosphere(1, 8);
  EXPECT_EQ(a.tau5000, b.tau5000);
  EXPECT_EQ(a.temperature, b.temperature);
  EXPECT_EQ(a.electron_pressure, b.electron_pressure);
  EXPECT_EQ(a.effective_temperature, b.effective_temperature);
  EXPECT_EQ(a.log_g, b.log_g);
}

TEST_F(ImportedModelTest, WarnsOfCoolStarsAndOtherMetallicities) {
  struct Case {
    std::string teff, scale;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {{"5500.", "1.00000", {}},
                        {"4900.", "1.00000", {"Teff 4900 K is below 5000 K"}},
                        {"5500.", "0.10000", {"metallicity is -1.00 dex"}}};
  for (const Case& c : cases) {
    std::string deck = DECK;
    deck.replace(deck.find("5500."), 5, c.teff);
    deck.replace(deck.find("1.00000"), 7, c.scale);
    const ImportedModel m = read_model_file(write("deck.dat", deck));
    ASSERT_EQ(m.warnings.size(), c.warnings.size()) << c.teff;
    for (std::size_t k = 0; k < c.warnings.size(); ++k)
      EXPECT_NE(m.warnings[k].find(c.warnings[k]), std::string::npos) << m.warnings[k];
  }
}

TEST_F(ImportedModelTest, ModelThatDoesNotReachTheContinuumIsRefused) {
  // The three top layers alone end far above tau5000 = 1.
  std::string deck = DECK;
  deck.replace(deck.find("READ DECK6  6"), 13, "READ DECK6  3");
  try {
    read_model_file(write("thin.dat", deck));
    FAIL() << "accepted";
  } catch (const formats::ModelFileError& e) {
    EXPECT_EQ(e.line, 6);
    EXPECT_NE(e.message.find("must reach tau5000 = 1"), std::string::npos) << e.what();
  }
}

// The built-in 6000 K models were made from these decks on the same scale. The giant follows its
// deck at every depth; the dwarf only down to log tau5000 = 0.5: below, it is pinned to the
// bottom row the interactive program's design states (9619 K at log tau5000 = 1.6728), while
// its deck on the program's scale is 9619 K already at 1.37 (up to 390 K hotter at 1.5).
std::filesystem::path kurucz_deck(const std::string& name) {
  const auto base = testing::shared_data_dir();
  const auto path = base.empty() ? base : base / "atlas9" / "kurucz1993" / name;
  return !path.empty() && std::filesystem::exists(path) ? path : std::filesystem::path{};
}

float temperature_at(const ModelColumns& c, float log_tau) {
  int d = 1;
  while (c.log_tau5000[d] < log_tau) ++d;
  const float w = (log_tau - c.log_tau5000[d - 1]) / (c.log_tau5000[d] - c.log_tau5000[d - 1]);
  return c.temperature[d - 1] + w * (c.temperature[d] - c.temperature[d - 1]);
}

TEST(ImportedKuruczModel, TemperatureWithin100KOfTheBuiltinModel) {
  const struct {
    const char* deck;
    int builtin_class;
    float deepest;  // log tau5000
  } cases[] = {{"t06000g45.dat", 1, 0.5f}, {"t06000g25.dat", 2, 1.5f}};
  for (const auto& c : cases) {
    const auto path = kurucz_deck(c.deck);
    if (path.empty()) GTEST_SKIP() << "shared ATLAS9 decks absent (../shared/data/atlas9/kurucz1993)";
    const ImportedModel m = read_model_file(path);
    for (float x = -3.0f; x <= c.deepest; x += 0.01f)
      EXPECT_NEAR(temperature_at(m.columns, x), temperature_at(MODEL_GRID[c.builtin_class - 1][7], x), 100.0f)
          << c.deck << ", log tau5000 " << x;
  }
}

// Lines above 2 eV form where the giant's import and built-in model agree: their widths agree
// (the dwarf's lines are stronger on the import, by 8 % in the median, through its hotter deep layers).
TEST(ImportedKuruczModel, WidthsOfLinesAboveTwoElectronVoltsAgreeWithTheBuiltinGiant) {
  const auto path = kurucz_deck("t06000g25.dat");
  const auto library = testing::shared_data_dir();
  if (path.empty() || library.empty()) GTEST_SKIP() << "shared ATLAS9 decks or line library absent";
  const formats::LineList list = formats::read_line_list(library / "GF", formats::LineListFormat::Gf);
  std::vector<LineRecord> lines;
  for (const formats::ListedLine& l : list.lines)
    if (l.wavelength >= 5000.0 && l.wavelength < 6000.0 && l.excitation_potential > 2.0f &&
        formats::computability(l) == formats::Computability::Usable)
      lines.push_back(formats::to_line_record(l));
  const ElementTable elements = builtin_element_table();
  const PreparedModel builtin(ModelChoice{2, 8}, elements, 2.0f);
  const PreparedModel imported(read_model_file(path), elements, 2.0f);
  const auto a = builtin.compute(lines, 2), b = imported.compute(lines, 2);
  std::vector<float> ratio;
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (a[k].result.equivalent_width >= 10.0f) ratio.push_back(b[k].result.equivalent_width / a[k].result.equivalent_width);
  ASSERT_GT(ratio.size(), 500u);
  std::sort(ratio.begin(), ratio.end());
  EXPECT_NEAR(ratio[ratio.size() / 2], 1.0f, 0.02f);
  const auto within = std::count_if(ratio.begin(), ratio.end(), [](float r) { return std::abs(r - 1.0f) <= 0.05f; });
  EXPECT_GE(static_cast<double>(within) / ratio.size(), 0.8);
}

}  // namespace
}  // namespace tavek
