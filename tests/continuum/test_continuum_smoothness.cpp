// The continuum's smoothness in wavelength that the screens of weak lines rely on
// (continuous_opacity.hpp, CONTINUUM_SOURCE_CHANGE_PER_10A): within each 10 A bin of
// 3400-10000 A, at every depth of the sixteen built-in models, each source changes by less than
// the bound on either side of its steps, except in the layers where it turns non-positive
// somewhere in the window (the free-free fits above 50000 K); and the sum of the sources changes
// by less than the bound within every bin whose ends are positive. The largest changes are
// printed and recorded, so that the margin shows.
#include "continuum/continuous_opacity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "constants.hpp"
#include "model/model_grid.hpp"

namespace tavek {
namespace {

constexpr double FIRST = 3400.0, LAST = 10000.0;  // A, the line library's window
constexpr double BIN = 10.0;                       // A, the screens' bins start at multiples of it
#ifdef TAVEK_SANITIZED
constexpr double SAMPLE = 5.0;  // A between samples, the bins' ends among them
#else
constexpr double SAMPLE = 1.0;
#endif
constexpr double STEP_MARGIN = 0.1;  // A: a step is sampled this far on either side of it
constexpr double HOT_LAYERS = 50000.0;  // K: above it the free-free fits may turn negative

// Where a source steps (A): hydrogen's lowest ionisable level changes where 3.2880514e15 / nu
// is n^2 (hydrogen.cpp; the Balmer and Paschen edges), its free-free Gaunt factor changes form
// at 0.545 um; and the Si I and Mg I edges. Sorted; the Mg and Si edges at 4996.5 A are one.
std::vector<double> step_wavelengths() {
  const double c = constants::LIGHT_ANGSTROM_HZ;
  std::vector<double> steps = {c / (3.2880514e15 / 4.0), c / (3.2880514e15 / 9.0),
                               0.545 * c / constants::LIGHT_MICRON_HZ};
  for (float nu : METAL_EDGE_FREQ)
    if (c / nu > FIRST && c / nu < LAST) steps.push_back(c / nu);
  std::sort(steps.begin(), steps.end());
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  return steps;
}

constexpr int NSOURCE = 4;
const char* const SOURCE_NAMES[NSOURCE] = {"H", "H-", "C", "Si+Mg"};

// Each source at one depth per absorber, as continuous_opacity_at weighs it by the absorbers'
// densities of that depth: the same relative change in wavelength.
std::array<float, NSOURCE> sources_at(const ContinuumDepth& f, double lambda, ContinuumCaches& caches) {
  const float nu = constants::LIGHT_ANGSTROM_HZ / static_cast<float>(lambda);
  return {hydrogen_absorption_at(f.hydrogen, nu, caches.hydrogen), hminus_absorption_at(f.hminus, nu, caches.hminus),
          carbon_absorption_at(f.carbon, nu),
          silicon_magnesium_absorption_at(f.silicon_magnesium, nu, f.neutral_silicon_per_h,
                                          f.neutral_magnesium_per_h, caches.silicon_magnesium)};
}

struct Sample {
  double lambda;
  int piece;  // the number of steps below it
};

// The samples of the window: every SAMPLE A from FIRST to LAST, and STEP_MARGIN either side of
// each step.
std::vector<Sample> window_samples(const std::vector<double>& steps) {
  std::vector<double> lambdas;
  for (double l = FIRST; l <= LAST; l += SAMPLE) lambdas.push_back(l);
  for (double s : steps) {
    lambdas.push_back(s - STEP_MARGIN);
    lambdas.push_back(s + STEP_MARGIN);
  }
  std::sort(lambdas.begin(), lambdas.end());
  std::vector<Sample> samples;
  for (double l : lambdas) {
    if (l < FIRST || l > LAST) continue;
    // Samples closer to a step than its margin could land on either side of it by rounding;
    // the bins' ends are kept all the same (the hydrogen free-free step lies 0.05 A above 5450 A,
    // which the program takes below it).
    bool near_step = false;
    for (double s : steps) near_step = near_step || (std::abs(l - s) < STEP_MARGIN * 0.99);
    if (near_step && std::fmod(l, BIN) != 0.0) continue;
    const int piece = static_cast<int>(std::count_if(steps.begin(), steps.end(), [&](double s) { return s < l; }));
    samples.push_back({l, piece});
  }
  return samples;
}

std::string wavelengths(double from, double to) {
  std::ostringstream s;
  s << from << "-" << to << " A";
  return s.str();
}

std::string layer_name(int cls, int teff, int d, float temperature) {
  std::ostringstream s;
  s << (cls == 1 ? "dwarf " : "giant ") << builtin_effective_temperature(teff) << " K, depth " << d << " ("
    << temperature << " K)";
  return s.str();
}

TEST(ContinuumSmoothness, NoTwoStepsInOneBin) {
  const std::vector<double> steps = step_wavelengths();
  ASSERT_EQ(steps.size(), 7u);  // 3647, 3752, 3878, 4996.5, 5450, 6988, 8206 A
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i] - steps[i - 1], BIN) << steps[i];
}

TEST(ContinuumSmoothness, EachSourceChangesByLessThanTheBoundWithinEveryBin) {
  const double bound = CONTINUUM_SOURCE_CHANGE_PER_10A;
  const std::vector<double> steps = step_wavelengths();
  const std::vector<Sample> samples = window_samples(steps);
  // The first and last sample of each bin [FIRST + k BIN, FIRST + (k + 1) BIN].
  std::vector<std::pair<std::size_t, std::size_t>> bins;
  std::size_t lo = 0;
  for (double start = FIRST; start < LAST; start += BIN) {
    while (samples[lo].lambda < start) ++lo;
    std::size_t hi = lo;
    while (hi + 1 < samples.size() && samples[hi + 1].lambda <= start + BIN) ++hi;
    ASSERT_EQ(samples[lo].lambda, start);
    ASSERT_EQ(samples[hi].lambda, start + BIN);
    bins.push_back({lo, hi});
  }

  std::array<double, NSOURCE> largest{};
  std::array<std::string, NSOURCE> largest_where;
  double total_low = 1.0, total_high = 1.0;  // the sum against its smaller and larger end value
  std::string total_low_where, total_high_where;
  std::vector<std::string> exceptions;
  for (int cls = 1; cls <= 2; ++cls) {
    for (int teff = 1; teff <= NTEFF; ++teff) {
      ModelAtmosphere model;
      GasState gas;
      prepare_builtin_model(cls, teff, model, gas);
      const ContinuumTables tables = precompute_continuum(model, gas);
      for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
        const float temperature = model.temperature[d];
        const std::string layer = layer_name(cls, teff, d, temperature);
        ContinuumCaches caches;
        std::vector<std::array<float, NSOURCE>> value(samples.size());
        std::vector<float> total(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
          value[i] = sources_at(tables.depth[d], samples[i].lambda, caches);
          total[i] = continuous_opacity_at(tables, d, static_cast<float>(samples[i].lambda), caches);
        }
        for (int s = 0; s < NSOURCE; ++s) {
          // A source that is positive at every sample, or zero on a whole piece of a bin, has a
          // relative change; one that turns non-positive somewhere is the exception.
          bool keeps_sign = true;
          double change = 0.0;
          std::string where;
          for (const auto& [lo, hi] : bins) {
            for (std::size_t i = lo; i <= hi;) {
              std::size_t j = i;
              float smallest = value[i][s], largest_here = value[i][s];
              while (j + 1 <= hi && samples[j + 1].piece == samples[i].piece) {
                ++j;
                smallest = std::min(smallest, value[j][s]);
                largest_here = std::max(largest_here, value[j][s]);
              }
              if (!(smallest > 0.0f)) {
                keeps_sign = keeps_sign && smallest == 0.0f && largest_here == 0.0f;
              } else if (static_cast<double>(largest_here) / smallest - 1.0 > change) {
                change = static_cast<double>(largest_here) / smallest - 1.0;
                where = layer + ", " + wavelengths(samples[i].lambda, samples[j].lambda);
              }
              i = j + 1;
            }
          }
          if (!keeps_sign) {
            // The free-free fits turn negative only in the hottest layers.
            EXPECT_GT(temperature, HOT_LAYERS) << SOURCE_NAMES[s] << " turns non-positive at " << layer;
            exceptions.push_back(std::string(SOURCE_NAMES[s]) + " at " + layer);
            continue;
          }
          EXPECT_LT(change, bound) << SOURCE_NAMES[s] << " at " << where;
          if (change > largest[s]) {
            largest[s] = change;
            largest_where[s] = where;
          }
        }
        // The sum, which the screens read, within every bin whose ends are positive: between
        // its smaller end value / (1 + bound) and its larger end value * (1 + bound).
        for (const auto& [lo, hi] : bins) {
          const float a = total[lo], b = total[hi];
          if (!(a > 0.0f && b > 0.0f)) continue;
          for (std::size_t i = lo; i <= hi; ++i) {
            const double low = total[i] / std::min(a, b), high = total[i] / std::max(a, b);
            EXPECT_GE(low, 1.0 / (1.0 + bound)) << layer << " at " << samples[i].lambda << " A";
            EXPECT_LE(high, 1.0 + bound) << layer << " at " << samples[i].lambda << " A";
            if (low < total_low) {
              total_low = low;
              total_low_where = layer + ", " + wavelengths(samples[lo].lambda, samples[hi].lambda);
            }
            if (high > total_high) {
              total_high = high;
              total_high_where = layer + ", " + wavelengths(samples[lo].lambda, samples[hi].lambda);
            }
          }
        }
      }
    }
  }
  std::cout << "bound " << bound << " on the change within a 10 A bin\n";
  for (int s = 0; s < NSOURCE; ++s) {
    std::cout << "  " << SOURCE_NAMES[s] << ": largest change " << largest[s]
              << (largest_where[s].empty() ? "" : " (" + largest_where[s] + ")") << "\n";
    ::testing::Test::RecordProperty(std::string("largest_change_") + SOURCE_NAMES[s], std::to_string(largest[s]));
  }
  std::cout << "  sum of the sources: down to " << total_low << " of its smaller end value (" << total_low_where
            << "), up to " << total_high << " of its larger (" << total_high_where << ")\n";
  ::testing::Test::RecordProperty("sum_lowest_against_smaller_end", std::to_string(total_low));
  ::testing::Test::RecordProperty("sum_highest_against_larger_end", std::to_string(total_high));
  std::cout << "  sources that turn non-positive in the window (no bound on their change):\n";
  for (const std::string& e : exceptions) std::cout << "    " << e << "\n";
}

}  // namespace
}  // namespace tavek
