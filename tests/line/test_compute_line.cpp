#include "line/compute_line.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include "line_oracle.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "data/element_table.hpp"
#include "model/model_grid.hpp"
#include "test_support.hpp"

namespace tavek {
namespace {

// A built-in model with everything the line loop reads.
struct ModelSetup {
  ModelAtmosphere model;
  GasState gas;
  ElementTable elements = builtin_element_table();
  ContinuumCaches caches;
  float microturbulence;
  LineContextTables tables;
  ModelSetup(int luminosity_class, int teff_choice, float microturbulence_ = 2.0f)
      : microturbulence(microturbulence_) {
    prepare_builtin_model(luminosity_class, teff_choice, model, gas);
    tables = precompute_line_context(model, gas, elements, microturbulence, caches);
  }
  // Every line computed in full (the physics of its width), unless `skip` lets
  // the run skip lines that provably stay at or below the reporting threshold.
  LineContext context(bool skip = false) const {
    return {model, gas, elements, microturbulence, tables, 10.0f, skip};
  }
  LineResult compute(const LineRecord& record, LineWorkspace& ws, CurrentLine& line) {
    return compute_line(record, context(), line, ws, caches);
  }
  LineResult compute(const LineRecord& record) {
    LineWorkspace ws;
    CurrentLine line;
    return compute(record, ws, line);
  }
};

LineRecord fe1(float nm, float ep, float log_gf) { return {26, 1, nm, ep, log_gf}; }

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ComputeLine, RecordsThatAreNotComputed) {
  ModelSetup s(1, 8);
  const LineRecord records[] = {{26, 0, 500.0f, 1.0f, 0.0f}, {26, 3, 500.0f, 1.0f, 0.0f},
                                {26, -1, 500.0f, 1.0f, 0.0f}, {1, 1, 486.1f, 10.2f, 0.0f},
                                {3, 1, 670.8f, 0.0f, 0.0f},   {0, 0, 0.0f, 0.0f, 0.0f}};
  for (const LineRecord& r : records) {
    const LineResult result = s.compute(r);
    EXPECT_FALSE(result.computed) << r.atomic_number << " " << r.stage;
    EXPECT_FALSE(result.reported);
  }
}

TEST(ComputeLine, CurrentLineHoldsTheRowValues) {
  ModelSetup s(1, 8);
  LineWorkspace ws;
  CurrentLine line;
  const LineResult r = s.compute(fe1(500.123f, 2.2f, -1.5f), ws, line);
  ASSERT_TRUE(r.computed);
  EXPECT_EQ(line.atomic_number, 26);
  EXPECT_EQ(line.element_row, 15);
  EXPECT_EQ(line.wavelength, 500.123f * 10.0f);
  EXPECT_EQ(line.log_gf, -1.5f);
  EXPECT_EQ(line.excitation_potential, 2.2f);
  EXPECT_FLOAT_EQ(line.gf, std::pow(10.0f, -1.5f));
  EXPECT_FLOAT_EQ(line.abundance, std::pow(10.0f, 7.67f - 12.0f));
  EXPECT_FLOAT_EQ(line.damping_constant, 1.118e16f / (5001.23f * 5001.23f));
  EXPECT_TRUE(std::isfinite(r.equivalent_width));
  EXPECT_GT(r.equivalent_width, 0.0f);
}

// The largest log gf (as a float) at which the first-grid width is at most `limit`,
// by bisection on the bit patterns between two log gf values.
float largest_log_gf_not_above(ModelSetup& s, LineRecord r, float lo, float hi, float limit,
                               bool first_grid) {
  auto width = [&](float log_gf) {
    r.log_gf = log_gf;
    LineWorkspace ws;
    CurrentLine line;
    const LineResult result = s.compute(r, ws, line);
    return first_grid && ws.widened ? 1e30f : result.equivalent_width;
  };
  while (std::nextafter(lo, hi) < hi) {
    float mid = lo + (hi - lo) / 2.0f;
    if (mid <= lo || mid >= hi) mid = std::nextafter(lo, hi);
    (width(mid) <= limit ? lo : hi) = mid;
  }
  return lo;
}

// A line whose first width is at most 150 mA keeps it; the next stronger log gf
// crosses 150 mA and is computed once more on the grid for 1.5 W, and reported
// with that second result.
TEST(ComputeLine, WideningAtOneHundredFiftyMilliangstrom) {
  ModelSetup s(1, 8);
  LineRecord r = fe1(520.0f, 2.0f, 0.0f);
  const float at_limit = largest_log_gf_not_above(s, r, -3.0f, 1.0f, 150.0f, true);
  LineWorkspace ws;
  CurrentLine line;
  r.log_gf = at_limit;
  LineResult below = s.compute(r, ws, line);
  EXPECT_LE(below.equivalent_width, 150.0f);
  EXPECT_GT(below.equivalent_width, 149.9f);
  EXPECT_FALSE(ws.widened);
  EXPECT_FLOAT_EQ(ws.half_width, 476.128f);

  r.log_gf = std::nextafter(at_limit, 1.0f);
  const LineResult above = s.compute(r, ws, line);
  EXPECT_TRUE(ws.widened);
  EXPECT_TRUE(above.reported);
  // The grid was laid out for 1.5 times the first result, just above 150 mA.
  EXPECT_GT(ws.width_estimate, 225.0f);
  EXPECT_LT(ws.width_estimate, 225.2f);
  EXPECT_FLOAT_EQ(ws.half_width, 9.5f * std::pow(ws.width_estimate, 0.85f));
  EXPECT_EQ(above.equivalent_width, ws.equivalent_width);
  EXPECT_NE(above.equivalent_width, below.equivalent_width);
}

TEST(ComputeLine, StrongLineIsWidenedOnce) {
  ModelSetup s(1, 8);
  LineWorkspace ws;
  CurrentLine line;
  const LineResult r = s.compute({11, 1, 588.995f, 0.0f, 0.12f}, ws, line);  // Na D2
  EXPECT_TRUE(ws.widened);
  EXPECT_GT(r.equivalent_width, 150.0f);  // still above 150 after widening: no third grid
  EXPECT_TRUE(r.reported);
}

TEST(ComputeLine, ReportingThresholdTenMilliangstrom) {
  ModelSetup s(1, 8);
  LineRecord r = fe1(520.0f, 2.0f, 0.0f);
  const float at_limit = largest_log_gf_not_above(s, r, -6.0f, 0.0f, 10.0f, false);
  r.log_gf = at_limit;
  const LineResult at = s.compute(r);
  EXPECT_LE(at.equivalent_width, 10.0f);
  EXPECT_GT(at.equivalent_width, 9.99f);
  EXPECT_FALSE(at.reported);
  EXPECT_TRUE(at.computed);
  r.log_gf = std::nextafter(at_limit, 0.0f);
  const LineResult above = s.compute(r);
  EXPECT_GT(above.equivalent_width, 10.0f);
  EXPECT_TRUE(above.reported);
}

// Curve of growth: weak lines grow in proportion to gf, saturated lines far more slowly.
TEST(ComputeLine, CurveOfGrowthLimits) {
  ModelSetup s(1, 8);
  const float weak1 = s.compute(fe1(600.0f, 4.5f, -4.0f)).equivalent_width;
  const float weak2 = s.compute(fe1(600.0f, 4.5f, -3.0f)).equivalent_width;
  EXPECT_LT(weak2, 2.0f);
  EXPECT_NEAR(weak2 / weak1, 10.0f, 0.1f);
  const float saturated1 = s.compute(fe1(600.0f, 2.0f, -1.0f)).equivalent_width;
  const float saturated2 = s.compute(fe1(600.0f, 2.0f, 0.0f)).equivalent_width;
  EXPECT_GT(saturated1, 100.0f);
  EXPECT_GT(saturated2, saturated1);
  EXPECT_LT(saturated2 / saturated1, 2.5f);  // against 10 on the linear part
}

// Weak-line limit computed independently, in double precision, from the
// contribution of each layer: W = (pi e^2 / m c^2) lambda^2 f N_lower ... reduced
// here to the ratio of two weak lines that differ only in excitation potential,
// which the Boltzmann factor fixes at the temperature where the line forms.
TEST(ComputeLine, WeakLinesFollowTheBoltzmannFactor) {
  ModelSetup s(1, 8);
  const float w0 = s.compute(fe1(600.0f, 3.0f, -3.0f)).equivalent_width;
  const float w1 = s.compute(fe1(600.0f, 3.5f, -3.0f)).equivalent_width;
  // 0.5 eV at an excitation temperature between 5000 and 6500 K.
  EXPECT_GT(w0 / w1, std::exp(0.5 * 11604.5 / 6500.0));
  EXPECT_LT(w0 / w1, std::exp(0.5 * 11604.5 / 5000.0));
}

TEST(ComputeLine, StrongerGfNeverWeaker) {
  for (int teff : {1, 4, 8}) {
    ModelSetup s(1, teff);
    float previous = 0.0f;
    for (float log_gf = -5.0f; log_gf <= 0.0f; log_gf += 0.25f) {
      const float w = s.compute({20, 2, 450.0f, 1.7f, log_gf}).equivalent_width;
      EXPECT_GE(w, previous) << teff << " " << log_gf;
      previous = w;
    }
  }
}

// Strong lines: the profile grid is widened until its outermost point reaches
// the continuum, so a stronger line is never weaker, from the linear part of the
// curve of growth through saturation to the damping wings of the strongest
// resonance lines.
TEST(ComputeLine, StrongLinesNeverWeakerAsGfGrows) {
  const LineRecord lines[] = {
      {20, 2, 393.366f, 0.0f, 0.0f},   // Ca II K
      {20, 2, 396.847f, 0.0f, 0.0f},   // Ca II H
      {20, 2, 854.209f, 1.70f, 0.0f},  // Ca II infrared triplet
      {12, 1, 518.360f, 2.72f, 0.0f},  // Mg I b1
      {11, 1, 588.995f, 0.0f, 0.0f},   // Na I D2
      {26, 1, 526.954f, 4.0f, 0.0f},   // Fe I, a weak line at the library's log gf
  };
  for (auto [cls, teff] : {std::pair{1, 8}, {2, 8}, {1, 5}, {2, 5}, {1, 4}, {2, 4}}) {
    ModelSetup s(cls, teff);
    for (LineRecord r : lines) {
      float previous = 0.0f;
      for (int step = 0; step <= 120; ++step) {
        r.log_gf = -4.0f + 0.05f * static_cast<float>(step);
        LineWorkspace ws;
        CurrentLine line;
        const LineResult result = s.compute(r, ws, line);
        EXPECT_GE(result.equivalent_width, previous)
            << cls << "/" << teff << " " << r.atomic_number << " " << r.wavelength_nm << " log gf " << r.log_gf;
        if (result.strong_line_unresolved) {
          // Only Ca II K and H of the cool giant, 50-100 times stronger than in nature,
          // reach beyond the widest grid, 1000 A from the centre.
          EXPECT_TRUE(cls == 2 && teff == 8 && r.wavelength_nm < 400.0f && r.log_gf > 1.5f) << r.log_gf;
          EXPECT_GE(ws.half_width, 1.0e6f);
        } else {
          EXPECT_GE(ws.flux[NPROF - 1], 0.99f * ws.continuum_flux);
        }
        previous = result.equivalent_width;
      }
    }
  }
}

// Ca II K has twice the gf of Ca II H and the same lower level: on every model
// where both are reported, K is the stronger.
TEST(ComputeLine, CalciumKStrongerThanH) {
  for (int cls : {1, 2}) {
    for (int teff = 1; teff <= 8; ++teff) {
      ModelSetup s(cls, teff);
      const LineResult k = s.compute({20, 2, 393.366f, 0.0f, 0.13f});
      const LineResult h = s.compute({20, 2, 396.847f, 0.0f, -0.17f});
      if (k.reported && h.reported) {
        EXPECT_GT(k.equivalent_width, h.equivalent_width) << cls << "/" << teff;
      }
    }
  }
}

// Skipping lines that provably stay at or below the reporting threshold never
// loses a line that the full computation reports: a few dozen lines of several
// elements, both stages, low and high excitation, on every model, swept in log gf
// over 6 dex across the 10 mA threshold in steps of 0.05 dex. Where a line is not skipped,
// its result is the full computation's bit for bit (its flag alone where W has no meaning).
TEST(ComputeLine, SkippingUnreportableLinesLosesNone) {
  struct Shape {
    std::int32_t z, stage;
    float nm, ep, log_gf_at_6000;
  };
  const Shape shapes[] = {
      {6, 1, 909.483f, 1.26f, 0.1f},   {8, 1, 777.194f, 9.15f, 0.3f},  {11, 1, 568.821f, 2.10f, -0.5f},
      {12, 1, 470.299f, 4.33f, -0.4f}, {12, 2, 448.113f, 8.86f, 0.7f}, {14, 2, 634.711f, 8.12f, 0.2f},
      {20, 1, 422.673f, 0.0f, -3.0f},  {20, 2, 849.802f, 1.69f, -1.3f}, {22, 2, 501.366f, 1.58f, -2.0f},
      {26, 1, 525.021f, 0.12f, -4.9f}, {26, 1, 630.150f, 3.65f, -0.7f}, {26, 1, 382.043f, 0.86f, -2.0f},
      {26, 2, 523.462f, 3.22f, -2.2f}, {26, 2, 450.827f, 2.86f, -2.4f}, {28, 1, 547.691f, 1.83f, -0.9f},
      {38, 2, 407.771f, 0.0f, -1.5f},  {56, 2, 455.403f, 0.0f, -1.0f}, {63, 2, 412.972f, 0.0f, -1.0f},
      {70, 2, 369.419f, 0.0f, -1.5f},  {24, 1, 520.452f, 0.94f, -1.2f}, {25, 1, 403.076f, 0.0f, -1.0f},
      {27, 1, 412.132f, 0.92f, -0.3f}, {39, 2, 490.012f, 1.03f, -0.1f}, {80, 1, 435.833f, 4.89f, -0.4f},
  };
#ifdef TAVEK_SANITIZED
  constexpr int STEP = 5;  // every 0.25 dex under the sanitizers, fifty times slower
#else
  constexpr int STEP = 1;
#endif
  int compared = 0, skipped_before_continuum = 0;
  float widest_skipped = 0.0f;  // mA, of the full computation
  float widest_skipped_before_continuum = 0.0f;
  for (int cls : {1, 2}) {
    for (int teff = 1; teff <= NTEFF; ++teff) {
      ModelSetup s(cls, teff);
      std::vector<LineRecord> records;
      for (const Shape& shape : shapes) records.push_back({shape.z, shape.stage, shape.nm, shape.ep, 0.0f});
      const WeakLineBins bins = build_weak_line_bins(records, s.context(true));
      LineContext skipping = s.context(true);
      skipping.weak_line_bins = &bins;
      for (const Shape& shape : shapes) {
        for (int step = -60; step <= 60; step += STEP) {
          const LineRecord r{shape.z, shape.stage, shape.nm, shape.ep, shape.log_gf_at_6000 + 0.05f * step};
          LineWorkspace ws_full, ws_skip;
          CurrentLine line_full, line_skip;
          const LineResult full = compute_line(r, s.context(false), line_full, ws_full, s.caches);
          const LineResult skip = compute_line(r, skipping, line_skip, ws_skip, s.caches);
          if (skip.skipped_as_weak) {
            ASSERT_FALSE(full.reported) << cls << "/" << teff << " " << r.atomic_number << " " << r.wavelength_nm
                                        << " log gf " << r.log_gf << ": W " << full.equivalent_width;
            widest_skipped = std::max(widest_skipped, full.equivalent_width);
            const LineFactors factors = precompute_line_factors(line_skip, s.model, s.gas, s.tables.ionisation,
                                                                s.tables.doppler);
            if (bins.assess(line_skip.wavelength, factors, ws_skip, 10.0f) == WeakLineVerdict::Unreportable) {
              ++skipped_before_continuum;
              widest_skipped_before_continuum = std::max(widest_skipped_before_continuum, full.equivalent_width);
            }
          } else {
            // A width without meaning need not be computed; the line is flagged all the same.
            ASSERT_EQ(full.optical_depth_unusable, skip.optical_depth_unusable);
            if (!full.optical_depth_unusable) {
              ASSERT_TRUE(same_bits(full.equivalent_width, skip.equivalent_width));
            }
            ASSERT_EQ(full.reported, skip.reported);
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 2 * NTEFF * 24 * (120 / STEP + 1));
  // The bound is two thirds of the threshold with its safety factor: the screen
  // reaches lines of a good fraction of that, and never the threshold itself.
  EXPECT_GT(widest_skipped, 1.0f);
  EXPECT_LT(widest_skipped, 6.0f);
  // The bins skip the weakest lines before their continuum, far below the threshold.
  EXPECT_GT(skipped_before_continuum, compared / 10);
  EXPECT_LT(widest_skipped_before_continuum, 1.0f);
  std::cout << "skipped before the continuum: " << skipped_before_continuum << " of " << compared
            << ", widest " << widest_skipped_before_continuum << " mA; widest skipped " << widest_skipped << " mA\n";
}

// The bounds rest on the temperature rising inwards: a model where it falls has no
// line skipped, however weak.
TEST(ComputeLine, NothingSkippedWhereTheTemperatureFallsInwards) {
  ModelSetup s(1, 8);
  const LineRecord weak = fe1(525.021f, 3.0f, -6.0f);
  LineWorkspace ws;
  CurrentLine line;
  EXPECT_TRUE(compute_line(weak, s.context(true), line, ws, s.caches).skipped_as_weak);
  s.model.temperature[10] = s.model.temperature[9] - 1.0f;
  s.tables = precompute_line_context(s.model, s.gas, s.elements, s.microturbulence, s.caches);
  const LineResult r = compute_line(weak, s.context(true), line, ws, s.caches);
  EXPECT_FALSE(r.skipped_as_weak);
  EXPECT_TRUE(r.computed && !r.reported);
}

// The per-line computation with its precomputed tables gives the straightforward
// computation's widths bit for bit.
TEST(ComputeLine, SameAsStraightforwardComputation) {
  std::vector<LineRecord> records;
  const auto data = tavek::testing::shared_data_dir();
  if (!data.empty()) {
    for (int band : {36, 47, 59, 78, 99}) {
      std::ifstream in(data / ("GF/GF." + std::to_string(band)));
      int n = 0;
      for (std::string l; std::getline(in, l) && n < 60; ++n)
        records.push_back({std::stoi(l.substr(0, 2)), std::stoi(l.substr(4, 1)), std::stof(l.substr(5, 8)),
                           std::stof(l.substr(13, 6)), std::stof(l.substr(19, 6)) + 2.0f});
    }
  } else {
    for (int z : {6, 11, 12, 20, 22, 26, 38, 56, 63})
      for (int stage : {1, 2})
        for (float nm : {350.0f, 520.0f, 640.0f, 980.0f}) records.push_back({z, stage, nm, 1.5f, -0.5f});
  }
  for (auto [cls, teff] : {std::pair{1, 8}, {2, 5}, {1, 2}, {2, 1}}) {
    ModelSetup s(cls, teff);
    ContinuumCaches reference_caches;
    for (const LineRecord& r : records) {
      LineWorkspace ws_fast, ws_ref;
      CurrentLine line_fast, line_ref;
      const LineResult fast = s.compute(r, ws_fast, line_fast);
      const LineResult ref = oracle::compute_line(r, s.model, s.gas, s.elements, s.microturbulence, line_ref, ws_ref, reference_caches);
      ASSERT_TRUE(same_bits(fast.equivalent_width, ref.equivalent_width))
          << cls << "/" << teff << " " << r.atomic_number << " " << r.wavelength_nm << ": "
          << fast.equivalent_width << " vs " << ref.equivalent_width;
      EXPECT_EQ(fast.reported, ref.reported);
      EXPECT_EQ(fast.optical_depth_unusable, ref.optical_depth_unusable);
    }
  }
}

// In the deepest layers of the 30000 K giant the continuum is negative at long
// wavelengths and the optical depth turns non-positive at depth. A profile point
// then uses the layers above; when those end above the deepest flux node, the line
// is marked and never reported. No NaN in any case.
TEST(ComputeLine, HotModelWithNonPositiveOpticalDepth) {
  ModelSetup s(2, 1);
  int unusable = 0, truncated_but_usable = 0;
  for (float nm : {600.0f, 850.0f, 1000.0f}) {
    for (float log_gf : {-3.0f, 0.0f, 2.0f}) {
      LineWorkspace ws;
      CurrentLine line;
      const LineResult r = s.compute({26, 2, nm, 3.0f, log_gf}, ws, line);
      ASSERT_TRUE(r.computed);
      EXPECT_FALSE(std::isnan(r.equivalent_width)) << nm << " " << log_gf;
      for (float f : ws.flux) EXPECT_TRUE(std::isfinite(f));
      bool non_positive = false;
      for (const DepthArray& tau : ws.optical_depth) non_positive = non_positive || tau[BUILTIN_DEPTHS - 1] <= 0.0f;
      EXPECT_TRUE(non_positive) << nm << " " << log_gf;
      if (r.optical_depth_unusable) {
        EXPECT_FALSE(r.reported);
        ++unusable;
      } else {
        ++truncated_but_usable;
      }
    }
  }
  EXPECT_GT(unusable, 0);
  EXPECT_GT(truncated_but_usable, 0);
  // At 5000 A the whole depth scale is usable.
  LineWorkspace ws;
  CurrentLine line;
  const LineResult normal = s.compute({26, 2, 500.0f, 3.0f, 0.0f}, ws, line);
  EXPECT_FALSE(normal.optical_depth_unusable);
  for (const DepthArray& tau : ws.optical_depth) EXPECT_GT(tau[BUILTIN_DEPTHS - 1], 0.0f);
}

}  // namespace
}  // namespace tavek
