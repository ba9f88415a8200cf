// Curves of growth: the classic physics' width takes a step wherever the profile grid widens; the
// modern physics' measures the depths against the continuum, adds the damping wing beyond the
// grid, keeps the narrower grid's inner part where the grid widens again, and takes the flux by
// an integral smooth in the optical depths, so that no width stands out of the curve's local trend.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "driver/abundances.hpp"
#include "driver/equivalent_widths.hpp"
#include "test_support.hpp"

namespace tavek {
namespace {

// The largest departure of log W at one point from the cubic through its two neighbours on each
// side (weights -1/6, 2/3, 2/3, -1/6), over the widths of at least `from` mA (100 mA: where the
// grid widens).
double worst_step(const std::vector<LineOutcome>& curve, float from = 100.0f) {
  double worst = 0.0;
  for (std::size_t k = 2; k + 2 < curve.size(); ++k) {
    double l[5];
    bool measured = true;
    for (int i = 0; i < 5; ++i) {
      const float w = curve[k - 2 + static_cast<std::size_t>(i)].result.equivalent_width;
      measured = measured && w >= from;
      l[i] = std::log(static_cast<double>(w));
    }
    if (!measured) continue;
    worst = std::max(worst, std::fabs(l[2] - (-l[0] + 4.0 * l[1] + 4.0 * l[3] - l[4]) / 6.0));
  }
  return worst;
}

TEST(CurveOfGrowthSteps, ModernWidthsHaveNoStepWhereTheGridWidens) {
  PhysicsChoice modern;
  modern.set = Physics::Modern;
  const std::vector<float> offsets = abundance_offsets(-3.0, 3.0, 0.05);
  struct Case {
    const char* model;
    LineRecord line;
  };
  const Case cases[] = {
      {"dwarf-6000", testing::line_record(20, 2, 8542.09f, 1.70f, -0.46f)},
      {"giant-6000", testing::line_record(12, 1, 5183.60f, 2.72f, -0.18f)},
      {"dwarf-10000", testing::line_record(26, 2, 5234.62f, 3.22f, -2.18f)},
  };
  for (const Case& c : cases) {
    const ModelChoice choice = *find_builtin_model(c.model);
    const auto classic_model = prepare_model(choice, builtin_element_table(), 2.0f);
    const auto modern_model = prepare_model(choice, builtin_element_table(), 2.0f, 0.0f, false, modern);
    const double classic = worst_step(curve_of_growth(*classic_model, c.line, offsets));
    const double now = worst_step(curve_of_growth(*modern_model, c.line, offsets));
    EXPECT_GT(classic, 0.03) << c.model;  // the classic grid's steps: 3.6-4.8 %
    EXPECT_LT(now, 0.002) << c.model;     // 0.03-0.08 %
    std::printf("%s: largest step %.2f %% (classic %.2f %%)\n", c.model, 100.0 * now, 100.0 * classic);
  }
}

// One deck of a Castelli & Kurucz grid file, from its TEFF card to the next, as a model file.
std::filesystem::path grid_deck(const std::filesystem::path& grid_file, const std::string& card,
                                const std::filesystem::path& out) {
  std::ifstream in(grid_file);
  std::string line, deck;
  while (std::getline(in, line) && line.rfind(card, 0) != 0) {
  }
  if (!in) return {};
  do deck += line + "\n";
  while (std::getline(in, line) && line.rfind("TEFF", 0) != 0);
  testing::write_file_bytes(out, deck);
  return out;
}

// Ten lines of ten species on the sixteen built-in models and three Castelli & Kurucz decks (a
// 4000 K giant with its molecules, the Sun, an A star), the modern physics, every offset of log gf
// from -3 to +3 dex in 0.05: no width of 0.01 mA or more departs from its curve's local trend by
// more than 1 % (worst 0.37 %, Li I at 0.02 mA), none of 1 mA or more by more than 0.5 % (worst
// 0.23 %, Fe II 5234 at 774 mA on the 4000 K giant). The flux is the exact integral over the depth
// points, smooth in the optical depths (src/line/flux_formal_solution.hpp): the node quadrature
// of the classic physics made weak lines of low excitation on the hot models and the giants wiggle
// by up to 1.6 % at 1.7-6 mA. Below 0.01 mA the float rounding of the line depths, 1 - F/Fc,
// shows (0.8 % at 0.004 mA).
TEST(CurveOfGrowthSteps, ModernCurvesAreSmoothOnEveryModel) {
  const std::filesystem::path grid = testing::shared_data_folder("atlas9/castelli-kurucz");
  if (grid.empty()) GTEST_SKIP() << "Castelli & Kurucz decks absent (../shared/data/atlas9/castelli-kurucz)";
  testing::TempDir dir;
  std::vector<ModelSource> models;
  for (const ModelChoice& m : builtin_models()) models.emplace_back(m);
  const std::pair<const char*, const char*> decks[] = {{"ck-m05.dat", "TEFF   4000.  GRAVITY 1.50000"},
                                                       {"ck-p00.dat", "TEFF   5750.  GRAVITY 4.50000"},
                                                       {"ck-p02.dat", "TEFF   9000.  GRAVITY 4.00000"}};
  for (const auto& [file, card] : decks) {
    const auto path = grid_deck(grid / file, card, dir.path() / (std::string(file) + ".deck"));
    ASSERT_FALSE(path.empty()) << file << ": " << card;
    models.emplace_back(read_model_file(path, MODERN_FILE_DEPTHS));
  }
  const LineRecord lines[] = {
      testing::line_record(26, 1, 5250.21f, 0.12f, -4.94f), testing::line_record(26, 2, 5234.62f, 3.22f, -2.18f),
      testing::line_record(20, 2, 8542.09f, 1.70f, -0.46f), testing::line_record(12, 1, 5183.60f, 2.72f, -0.18f),
      testing::line_record(11, 1, 5889.95f, 0.00f, 0.11f),  testing::line_record(22, 2, 4501.27f, 1.12f, -0.77f),
      testing::line_record(24, 1, 5206.04f, 0.94f, 0.02f),  testing::line_record(56, 2, 4554.03f, 0.00f, 0.17f),
      testing::line_record(14, 2, 6347.11f, 8.12f, 0.15f),  testing::line_record(3, 1, 6707.76f, 0.00f, 0.17f),
  };
  PhysicsChoice modern;
  modern.set = Physics::Modern;
  const std::vector<float> offsets = abundance_offsets(-3.0, 3.0, 0.05);
  double worst = 0.0;
  for (const ModelSource& source : models) {
    const auto model = prepare_model(source, builtin_element_table(), 2.0f, 0.0f, false, modern);
    for (const LineRecord& line : lines) {
      const std::vector<LineOutcome> curve = curve_of_growth(*model, line, offsets);
      const double step = worst_step(curve, 0.01f);
      SCOPED_TRACE(model->name + ", line of Z = " + std::to_string(line.atomic_number) + " at " +
                   std::to_string(line.wavelength_nm * 10.0f));
      EXPECT_LT(step, 0.01);
      EXPECT_LT(worst_step(curve, 1.0f), 0.005);
      worst = std::max(worst, step);
    }
  }
  std::printf("largest departure from the local trend from 0.01 mA on: %.2f %%\n", 100.0 * worst);
}

}  // namespace
}  // namespace tavek
