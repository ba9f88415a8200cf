// Full broadening against the radiative damping of the interactive program, on whole lines.
#include "driver/equivalent_widths.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tavek {
namespace {

constexpr auto line = testing::line_record;

// Strong lines of the solar spectrum (no damping constants: Unsöld's for van der Waals).
const std::vector<LineRecord> STRONG = {
    line(12, 1, 5167.32f, 2.71f, -1.03f), line(12, 1, 5172.68f, 2.71f, -0.40f), line(12, 1, 5183.60f, 2.72f, -0.18f),
    line(11, 1, 5889.95f, 0.00f, 0.12f),  line(11, 1, 5895.92f, 0.00f, -0.18f), line(20, 1, 4226.73f, 0.00f, 0.24f),
    line(26, 1, 5195.47f, 4.22f, -0.09f), line(26, 1, 5269.54f, 0.86f, -1.32f), line(26, 1, 5328.04f, 0.91f, -1.47f),
    line(20, 1, 6162.17f, 1.90f, -0.09f), line(56, 2, 4554.03f, 0.00f, 0.17f),  line(24, 1, 5208.42f, 0.94f, 0.16f),
};

std::vector<float> widths(const PreparedModel& model, const std::vector<LineRecord>& records) {
  std::vector<float> w;
  for (const LineOutcome& o : model.compute(records, 2)) w.push_back(o.result.equivalent_width);
  return w;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FullBroadening, WidensStrongLinesAndLeavesWeakOnesAlmostAsTheyAre) {
  const ModelChoice dwarf{1, 8};
  const PreparedModel radiative(dwarf, builtin_element_table(), 1.0f, 0.0f, false, Broadening::Radiative);
  const PreparedModel full(dwarf, builtin_element_table(), 1.0f, 0.0f, false, Broadening::Full);
  const std::vector<float> w_rad = widths(radiative, STRONG), w_full = widths(full, STRONG);
  for (std::size_t i = 0; i < STRONG.size(); ++i) {
    SCOPED_TRACE(STRONG[i].wavelength_nm * 10.0f);
    EXPECT_GT(w_rad[i], 50.0f);
    EXPECT_GT(w_full[i], w_rad[i] * 1.02f);
  }
  // The same lines 3 to 5 dex weaker: below 20 mA, and within 2 % of each other.
  for (float weaker : {3.0f, 4.0f, 5.0f}) {
    std::vector<LineRecord> weak = STRONG;
    for (LineRecord& r : weak) r.log_gf -= weaker;
    const std::vector<float> weak_rad = widths(radiative, weak), weak_full = widths(full, weak);
    for (std::size_t i = 0; i < weak.size(); ++i) {
      if (!(weak_rad[i] < 20.0f && weak_rad[i] > 0.5f)) continue;
      SCOPED_TRACE(weak[i].wavelength_nm * 10.0f);
      EXPECT_NEAR(weak_full[i] / weak_rad[i], 1.0f, 0.02f);
    }
  }
}

// Zero collisional constants and no radiative one: full broadening gives the radiative widths,
// bit for bit, on every kind of model.
TEST(FullBroadening, ZeroCollisionalConstantsGiveTheRadiativeWidths) {
  std::vector<LineRecord> records = STRONG;
  for (LineRecord& r : records) {
    r.damping.log_gamma_stark = -std::numeric_limits<float>::infinity();
    r.damping.waals = -std::numeric_limits<float>::infinity();
    r.damping.waals_kind = WaalsKind::LogGamma6;
  }
  for (const ModelChoice& choice : {ModelChoice{1, 8}, ModelChoice{2, 4}, ModelChoice{1, 1}}) {
    const PreparedModel radiative(choice, builtin_element_table(), 2.0f, 0.0f, false, Broadening::Radiative);
    const PreparedModel full(choice, builtin_element_table(), 2.0f, 0.0f, false, Broadening::Full);
    const std::vector<float> a = widths(radiative, records), b = widths(full, records);
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(same_bits(a[i], b[i])) << i << " " << a[i] << " " << b[i];
  }
}

// A strong line with wide wings still reaches the continuum at the edge of its grid, or says it
// does not.
TEST(FullBroadening, StrongLineRuleHoldsForTheWiderWings) {
  const PreparedModel full({1, 8}, builtin_element_table(), 1.0f, 0.0f, false, Broadening::Full);
  std::vector<LineRecord> records = STRONG;
  records.push_back(line(20, 2, 3933.66f, 0.00f, 0.13f));  // Ca II K
  LineWorkspace ws;
  ContinuumCaches caches;
  for (const LineRecord& r : records) {
    const ElementTable& elements = full.elements;
    const LineResult result = full.compute_one(r, elements[*find_element(elements, r.atomic_number, Physics::Classic)].enhancement, ws, caches);
    SCOPED_TRACE(r.wavelength_nm * 10.0f);
    ASSERT_TRUE(result.computed);
    if (result.strong_line_unresolved) continue;
    EXPECT_GE(ws.flux[NPROF - 1], ws.continuum_flux * 0.99f);  // the outermost point within 1 % of the continuum
  }
}

}  // namespace
}  // namespace tavek
