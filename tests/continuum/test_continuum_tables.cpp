// The continuum read from a model's depth-only tables is the continuum written
// out straight from its formulas, bit for bit, for every built-in model, depth
// and wavelength, whatever the frequency caches hold.
#include "continuum/continuous_opacity.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "continuum_oracle.hpp"
#include "model/model_grid.hpp"

namespace tavek {
namespace {

// Every wavelength at which one of the sources switches, and its neighbours.
constexpr float SWITCHES[] = {
    3646.0f, 3647.05f, 3648.0f,  // hydrogen level 2 leaves the bound-free sum
    3752.0f, 3878.0f,            // Mg and Si edges
    4996.5f, 5000.0f,            // the shared Mg/Si 6e14 Hz edge; the reference wavelength
    5450.04f, 5451.0f,           // the hydrogen free-free Gaunt factor becomes a polynomial
    6988.0f,                     // the last Mg edge
    8205.87f,                    // hydrogen level 3 leaves the bound-free sum
    10000.0f};

// Outside the line window: the carbon bands, the Si/Mg ground terms and edges,
// hydrogen level 1, and the long-wavelength H- fit and its threshold.
constexpr float FAR_WAVELENGTHS[] = {900.0f,  1000.0f, 1150.0f, 1250.0f, 1400.0f, 1500.0f, 1580.0f,
                                     1650.0f, 1700.0f, 2000.0f, 2600.0f, 14200.3f, 16500.0f, 17000.0f};

std::vector<float> test_wavelengths() {
  std::vector<float> w;
  for (float lambda = 3400.0f; lambda <= 10000.0f; lambda += 6.6f) w.push_back(lambda);
  for (float s : SWITCHES) {
    w.push_back(s);
    float below = s, above = s;
    for (int ulp = 0; ulp < 3; ++ulp) {
      below = std::nextafter(below, 0.0f);
      above = std::nextafter(above, 2.0f * s);
      w.push_back(below);
      w.push_back(above);
    }
    w.push_back(s - 0.01f);
    w.push_back(s + 0.01f);
  }
  for (float f : FAR_WAVELENGTHS) w.push_back(f);
  return w;
}

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

struct Model {
  int luminosity_class;
  int teff_choice;
  ModelAtmosphere model;
  GasState gas;
  ContinuumTables factors;
};

std::vector<Model> all_models() {
  std::vector<Model> models;
  for (int cls = 1; cls <= 2; ++cls)
    for (int choice = 1; choice <= NTEFF; ++choice) {
      Model m{cls, choice, {}, {}, {}};
      prepare_builtin_model(cls, choice, m.model, m.gas);
      m.factors = precompute_continuum(m.model, m.gas);
      models.push_back(m);
    }
  return models;
}

// Counts mismatches and reports the first few.
struct Mismatches {
  int count = 0;
  void check(const Model& m, int d, float lambda, float fast, float reference, const char* how) {
    if (bits(fast) == bits(reference)) return;
    if (++count <= 10)
      ADD_FAILURE() << how << ": class " << m.luminosity_class << " choice " << m.teff_choice
                    << " d = " << d << " lambda = " << lambda << " A: " << fast << " vs "
                    << reference << " (bits " << std::hex << bits(fast) << " vs " << bits(reference)
                    << ")";
  }
};

TEST(ContinuumTables, FreshCachesGiveTheContinuumBitForBit) {
  const std::vector<Model> models = all_models();
  const std::vector<float> wavelengths = test_wavelengths();
  Mismatches mismatches;
  for (const Model& m : models)
    for (int d = 0; d < BUILTIN_DEPTHS; ++d)
      for (float lambda : wavelengths) {
        ContinuumCaches fresh_reference, fresh_fast;
        const float reference = oracle::continuous_opacity(m.model, m.gas, d, lambda, fresh_reference);
        const float fast = continuous_opacity_at(m.factors, d, lambda, fresh_fast);
        mismatches.check(m, d, lambda, fast, reference, "fresh caches");
      }
  EXPECT_EQ(mismatches.count, 0);
}

// As a line is computed (all depths at one wavelength, caches hitting after the
// first depth), with the caches also left behind by the other path and by 5000 A.
TEST(ContinuumTables, ReusedCachesGiveTheContinuumBitForBit) {
  const std::vector<Model> models = all_models();
  const std::vector<float> wavelengths = test_wavelengths();
  Mismatches mismatches;
  for (const Model& m : models) {
    ContinuumCaches along_lines;  // fast path only, reused over every line
    ContinuumCaches shared;       // both paths in turn
    ContinuumCaches alternating;  // fast path, 5000 A between any two calls
    for (float lambda : wavelengths)
      for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
        ContinuumCaches fresh;
        const float reference = oracle::continuous_opacity(m.model, m.gas, d, lambda, fresh);
        mismatches.check(m, d, lambda, continuous_opacity_at(m.factors, d, lambda, along_lines),
                         reference, "reused caches");

        mismatches.check(m, d, lambda, oracle::continuous_opacity(m.model, m.gas, d, lambda, shared),
                         reference, "reference path on shared caches");
        mismatches.check(m, d, lambda, continuous_opacity_at(m.factors, d, lambda, shared), reference,
                         "fast path on shared caches");

        continuous_opacity_at(m.factors, d, 5000.0f, alternating);
        mismatches.check(m, d, lambda, continuous_opacity_at(m.factors, d, lambda, alternating),
                         reference, "caches left at 5000 A");
      }
  }
  EXPECT_EQ(mismatches.count, 0);
}

}  // namespace
}  // namespace tavek
