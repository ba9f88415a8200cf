#include "line/voigt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tavek {
namespace {

// Dawson's integral exp(-x^2) int_0^x exp(t^2) dt from its series of positive
// terms sum x^(2n+1) / (n! (2n+1)), in double precision (relative error ~1e-14).
double dawson(double x) {
  const double x2 = x * x;
  double power = x, total = x;
  for (int n = 1; power > 1e-18 * total || n <= x2; ++n) {
    power *= x2 / n;
    total += power / (2 * n + 1);
  }
  return std::exp(-x2) * total;
}

double h0_exact(double v) { return std::exp(-v * v); }
double h1_exact(double v) { return -(2.0 / std::sqrt(M_PI)) * (1.0 - 2.0 * v * dawson(v)); }
double h2_exact(double v) { return (1.0 - 2.0 * v * v) * std::exp(-v * v); }

// v of table index j: 0.1 steps to 4.0, then 0.2 steps (H1 only).
double grid_v(int j) { return j <= 40 ? j / 10.0 : 4.0 + (j - 40) * 0.2; }

TEST(VoigtTables, DawsonIntegralMatchesKnownValues) {
  EXPECT_NEAR(dawson(1.0), 0.5380795069127684, 1e-14);
  EXPECT_NEAR(dawson(0.5), 0.4244363835020223, 1e-14);
  // Asymptotic series 1/(2x) (1 + 1/(2x^2) + 3/(4x^4) + 15/(8x^6) + ...) far out.
  for (double x : {9.0, 12.0}) {
    double sum = 0.0, term = 1.0;
    for (int k = 0; k < 14; ++k) {
      sum += term;
      term *= (2 * k + 1) / (2 * x * x);
    }
    EXPECT_NEAR(dawson(x), sum / (2 * x), 1e-14) << x;
  }
}

TEST(VoigtTables, EveryEntryIsItsFunctionToTheStatedDecimals) {
  struct Table {
    const char* name;
    const float* values;
    int size;
    double (*exact)(double);
    double small_places, large_places, wing_places;  // v <= 1.9, v >= 2.0, v >= 7.2
  };
  const VoigtTables& t = VOIGT_TABLES;
  const Table tables[] = {
      {"H0", t.h0.data(), NVOIGT_FINE, h0_exact, 6, 7, 7},
      {"H1", t.h1.data(), NVOIGT_H1, h1_exact, 5, 6, 7},
      {"H2", t.h2.data(), NVOIGT_FINE, h2_exact, 4, 5, 5},
  };
  for (const Table& tab : tables) {
    for (int j = 0; j < tab.size; ++j) {
      const double v = grid_v(j);
      const double places = v < 1.95 ? tab.small_places : v < 7.1 ? tab.large_places : tab.wing_places;
      const double unit = std::pow(10.0, -places);
      const double exact = tab.exact(v);
      EXPECT_LE(std::fabs(tab.values[j] - exact), unit + 6e-8 * std::fabs(exact))
          << tab.name << "(" << v << ") = " << tab.values[j] << ", exact " << exact;
    }
  }
}

TEST(VoigtTables, TellingEntries) {
  const VoigtTables& t = VOIGT_TABLES;
  EXPECT_EQ(t.h1[0], -1.12838f);
  EXPECT_EQ(t.h1[9], -0.03012f);
  EXPECT_EQ(t.h1[10], 0.08594f);
  EXPECT_EQ(t.h1[11], 0.17789f);
  EXPECT_EQ(t.h1[15], 0.3213f);
  EXPECT_EQ(t.h1[40], 0.03925f);
  EXPECT_EQ(t.h1[80], 0.0039595f);
  EXPECT_EQ(t.h2[7], 0.0123f);
  EXPECT_EQ(t.h2[10], -0.3679f);
  EXPECT_EQ(t.h2[40], 0.0f);
  EXPECT_FALSE(std::signbit(t.h2[40]));
  EXPECT_EQ(t.h0[10], 0.367879f);
  EXPECT_EQ(t.h0[40], 0.0000001f);
}

const float DAMPINGS[] = {0.0f, 1e-4f, 0.003f, 0.02f, 0.1f, 0.5f};

TEST(EvaluateVoigt, LineCentreIsOneMinusTwoOverRootPiTimesAPlusASquared) {
  for (float a : DAMPINGS) {
    EXPECT_FLOAT_EQ(evaluate_voigt(a, 0.0f), 1.0 - 1.12838 * a + double(a) * a) << a;
  }
  EXPECT_EQ(evaluate_voigt(0.0f, 0.0f), 1.0f);
}

TEST(EvaluateVoigt, GridPointsUseTheirTabulatedValues) {
  const VoigtTables& t = VOIGT_TABLES;
  for (float a : DAMPINGS) {
    for (int j = 0; j < 40; ++j) {
      const float v = static_cast<float>(j) / 10.0f;
      if (10.0f * v != static_cast<float>(j)) continue;  // w must land on the point
      EXPECT_EQ(evaluate_voigt(a, v), t.h0[j] + a * t.h1[j] + a * a * t.h2[j]) << a << " " << v;
    }
    for (int j = 40; j <= 78; j += 2) {  // 4.0, 4.2, ... 11.8: H1-only form, p = 0
      const float v = static_cast<float>(j) / 10.0f;
      ASSERT_EQ(10.0f * v, static_cast<float>(j));
      EXPECT_EQ(evaluate_voigt(a, v), a * t.h1[40 + (j - 40) / 2]) << a << " " << v;
    }
  }
}

TEST(EvaluateVoigt, BelowFourInterpolatesAllThreeTermsAndFourSwitchesToTheH1Form) {
  const VoigtTables& t = VOIGT_TABLES;
  for (float a : DAMPINGS) {
    for (float v : {3.95f, 3.999f}) {
      const double p = 10.0 * v - 39.0;
      auto lerp = [&](const auto& h) { return h[39] + p * (h[40] - h[39]); };
      const double expected = lerp(t.h0) + a * lerp(t.h1) + double(a) * a * lerp(t.h2);
      EXPECT_NEAR(evaluate_voigt(a, v), expected, 1e-6 * (expected + 1e-6)) << a << " " << v;
    }
    EXPECT_EQ(evaluate_voigt(a, 4.0f), a * 0.03925f) << a;
    // 4.0 <= v < 4.2 interpolates from the last point of the fine grid.
    EXPECT_NEAR(evaluate_voigt(a, 4.1f), a * (0.5 * t.h1[40] + 0.5 * t.h1[41]), 1e-6 * a * 0.04);
  }
  EXPECT_GT(evaluate_voigt(0.0f, 3.999f), 0.0f);  // H0 still present just below 4
}

TEST(EvaluateVoigt, TwelveAndBeyondUseTheAsymptoticWing) {
  for (float a : DAMPINGS) {
    EXPECT_NEAR(evaluate_voigt(a, 12.0f), a * 0.0039588, a * 0.5e-7) << a;
    // just below 12 the table end is approached: a H1 between 11.8 and 12.0
    EXPECT_NEAR(evaluate_voigt(a, 11.99f), a * (0.0039595 + 0.05 * (0.0040964 - 0.0039595)),
                a * 1e-9 + 1e-12);
    for (float v : {15.0f, 40.0f, 300.0f}) {
      const double v2 = double(v) * v;
      EXPECT_NEAR(evaluate_voigt(a, v), a * (0.56419 + 0.846 / v2) / v2, 1e-6 * a / v2) << v;
    }
  }
  EXPECT_EQ(evaluate_voigt(1e-3f, 1e30f), 0.0f);
}

TEST(EvaluateVoigt, H1TermInterpolatesThroughItsValueAtOne) {
  const float a = 0.01f;
  for (float v : {0.95f, 1.0f, 1.05f}) {
    const float damping_term = (evaluate_voigt(a, v) - evaluate_voigt(0.0f, v)) / a;
    const double h1 = v < 1.0f ? -0.03012 + (10.0 * v - 9.0) * (0.08594 + 0.03012)
                               : 0.08594 + (10.0 * v - 10.0) * (0.17789 - 0.08594);
    const double h2 = v < 1.0f ? 0.5 * (-0.2758 - 0.3679) : v == 1.0f ? -0.3679
                               : 0.5 * (-0.3679 - 0.4234);
    EXPECT_NEAR(damping_term, h1 + a * h2, 2e-4) << v;
  }
}

TEST(EvaluateVoigt, WithoutDampingIsInterpolatedGaussianThenZero) {
  for (int i = 0; i < 400; ++i) {
    const float v = i * 0.01f + 0.003f;
    const float w = 10.0f * v;
    const int j = static_cast<int>(w);
    const double p = w - j;
    const double expected = h0_exact(j / 10.0) + p * (h0_exact((j + 1) / 10.0) - h0_exact(j / 10.0));
    EXPECT_NEAR(evaluate_voigt(0.0f, v), expected, 6e-7) << v;
  }
  for (float v : {4.0f, 4.05f, 7.3f, 11.99f, 12.0f, 50.0f}) {
    EXPECT_EQ(evaluate_voigt(0.0f, v), 0.0f) << v;
  }
}

// The Voigt function itself, H(a, v) = (1/sqrt(pi)) int_0^inf exp(-a t - t^2/4) cos(v t) dt,
// by Simpson's rule (absolute error ~1e-11 here).
double voigt_exact(double a, double v) {
  const int n = 32000;
  const double h = 16.0 / n;
  double sum = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double t = i * h;
    const double f = std::exp(-a * t - 0.25 * t * t) * std::cos(v * t);
    sum += (i == 0 || i == n) ? f : (i % 2 ? 4 * f : 2 * f);
  }
  return sum * h / 3.0 / std::sqrt(M_PI);
}

// For weak damping the expansion at the grid points, and the asymptotic wing
// anywhere beyond v = 12, follow the Voigt function itself to within the rounding
// of the tables and the neglected terms of order a^3 (and H0 beyond v = 4).
TEST(EvaluateVoigt, FollowsTheVoigtFunctionForWeakDamping) {
  for (float a : {0.001f, 0.01f, 0.03f}) {
    std::vector<float> points;
    for (int j = 0; j <= 120; ++j) {
      const float v = static_cast<float>(j) / 10.0f;
      if ((j <= 40 || j % 2 == 0) && 10.0f * v == static_cast<float>(j)) points.push_back(v);
    }
    for (float v = 12.5f; v < 60.0f; v *= 1.3f) points.push_back(v);
    for (float v : points) {
      const double exact = voigt_exact(a, v);
      EXPECT_NEAR(evaluate_voigt(a, v), exact, 3e-7 + 3e-4 * exact) << "a " << a << " v " << v;
    }
  }
}

// Strong damping (collisional broadening): Humlicek's approximation follows the Voigt function
// to 1e-4 of its value; and just below the switch the expansion is still within 2e-3 of H(0, 0).
TEST(EvaluateVoigt, FollowsTheVoigtFunctionForStrongDamping) {
  for (float a : {0.1f, 0.2f, 0.5f, 1.0f, 3.0f, 10.0f, 100.0f}) {
    for (float v : {0.0f, 0.3f, 1.0f, 1.7f, 2.5f, 3.9f, 5.0f, 8.0f, 14.0f, 30.0f, 200.0f}) {
      const double exact = voigt_exact(a, v);
      EXPECT_NEAR(evaluate_voigt_strong_damping(a, v), exact, 1.5e-4 * exact) << "a " << a << " v " << v;
    }
  }
  const float below = std::nextafter(VOIGT_EXPANSION_LIMIT, 0.0f);
  for (float v = 0.0f; v < 12.0f; v += 0.25f) EXPECT_NEAR(evaluate_voigt(below, v), voigt_exact(below, v), 2e-3) << v;
}

// The shape the screens of weak lines rest on (voigt.hpp): H(a, v) non-increasing in v >= 0 and
// H(a, 0) <= 1, for the damping parameters the program uses: the whole range of the expansion
// (radiation damping reaches 0.06) and Humlicek's approximation from there to 100 (collisional
// broadening reaches about 1.3 on the line library). v runs in steps of 0.001 to 12, where the
// tables end, then in steps of 0.1 % to 10^7 Doppler widths, and takes the floats on either side
// of the joins of the expansion's forms (v = 4 and 12) and of the approximation's regions
// (v + a = 15 and 5.5, a = 0.195 v - 0.176). Each
// value may exceed the one before by at most `rise` of it: nothing for the expansion; 2e-4 for
// the approximation, whose regions, each within 1e-4 of H, join with small steps (the largest,
// 1.005e-4, lies at a = 0.419, v = 3.05, between the grid's dampings). The largest rise found
// is printed.
TEST(VoigtShape, FallsWithTheOffsetAndIsAtMostOneAtTheCentre) {
#ifdef TAVEK_SANITIZED
  constexpr int THOUSANDTHS = 10;  // a coarser grid under the sanitizers, fifty times slower
#else
  constexpr int THOUSANDTHS = 1;
#endif
  std::vector<float> grid;
  for (int i = THOUSANDTHS; i <= 12000; i += THOUSANDTHS) grid.push_back(static_cast<float>(i) / 1000.0f);
  for (float v = 12.0f * 1.001f; v < 1e7f; v *= 1.0f + THOUSANDTHS / 1000.0f) grid.push_back(v);
  const auto offsets_for = [&](float a) {
    std::vector<float> offsets = grid;
    for (float join : {4.0f, 12.0f, 15.0f - a, 5.5f - a, (a + 0.176f) / 0.195f}) {
      if (!(join > 0.0f)) continue;
      offsets.push_back(std::nextafter(join, 0.0f));
      offsets.push_back(join);
      offsets.push_back(std::nextafter(join, 1e30f));
    }
    std::sort(offsets.begin(), offsets.end());
    return offsets;
  };
  struct Range {
    const char* name;
    float (*h)(float, float);
    std::vector<float> dampings;
    double rise;
  };
  std::vector<float> weak, strong;
  for (int k = 0; k < 100; ++k) weak.push_back(static_cast<float>(k) / 1000.0f);
  weak.push_back(std::nextafter(VOIGT_EXPANSION_LIMIT, 0.0f));
  for (int k = 0; k <= 120; ++k) strong.push_back(VOIGT_EXPANSION_LIMIT * std::pow(10.0f, k / 40.0f));
  const Range ranges[] = {{"expansion", evaluate_voigt, weak, 0.0},
                          {"Humlicek", evaluate_voigt_strong_damping, strong, 2e-4}};
  for (const Range& range : ranges) {
    double largest_rise = 0.0, at_a = 0.0, at_v = 0.0;
    for (float a : range.dampings) {
      float previous = range.h(a, 0.0f);
      ASSERT_LE(previous, 1.0f) << range.name << " a " << a;
      for (float v : offsets_for(a)) {
        const float h = range.h(a, v);
        ASSERT_LE(h, previous * (1.0 + range.rise)) << range.name << " a " << a << " v " << v;
        if (h > previous && (h - previous) / previous > largest_rise) {
          largest_rise = (h - previous) / previous;
          at_a = a;
          at_v = v;
        }
        previous = h;
      }
    }
    std::cout << range.name << ": largest rise " << largest_rise << " of H";
    if (largest_rise > 0.0) std::cout << " (a " << at_a << ", v " << at_v << ")";
    std::cout << "\n";
    ::testing::Test::RecordProperty(std::string(range.name) + "_largest_rise", std::to_string(largest_rise));
  }
}

}  // namespace
}  // namespace tavek
