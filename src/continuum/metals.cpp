// Bound-free absorption of neutral carbon (three far-ultraviolet bands, zero
// longward of 1444 A) and of neutral silicon and magnesium (hydrogen-like
// Kramers cross-sections, 2.815e29 / nu^3, times level terms: statistical
// weight and Boltzmann factor of each Si I and Mg I term, open at its edge,
// the highest terms as a quasi-continuum below their edges), per absorber, in
// 1e-26 cm^2, for photospheric temperatures.
// Sources: Kramers (1923, Phil. Mag. 46, 836) for the cross-section form; the
// edges are the ionisation limits of the Si I and Mg I terms. The published
// origin of the term weights and of the carbon band constants is not recorded.
#include "continuum/metals.hpp"
#include "constants.hpp"

#include <cmath>

#include "numeric/elementary_functions.hpp"

namespace tavek {

namespace {
// A float raised to a positive integer power by repeated squaring, all in single precision.
float integer_power(float base, int exponent) {
  float result = 1.0f;
  while (exponent > 0) {
    if (exponent & 1) result = result * base;
    exponent >>= 1;
    if (exponent > 0) base = base * base;
  }
  return result;
}
}  // namespace

CarbonDepth precompute_carbon_depth(float theta) {
  const float kt = constants::KT_EV_THETA / theta;  // eV
  return {4.86e8f / elementary::exp(1.18f / kt), 8.98e7f / elementary::exp(2.56f / kt)};
}

float carbon_absorption_at(const CarbonDepth& depth, float nu) {
  if (nu < 2.0761081e15f) return 0.0f;
  if (nu >= 2.7253637e15f) return 7.5e23f / nu + 7.76e8f;
  if (nu >= 2.4196128e15f) return depth.middle_band;
  return depth.lowest_band;
}

void refresh_silicon_magnesium_cache(float nu, SiliconMagnesiumCache& cache) {
  if (!(nu - cache.nu_last != 0.0f)) return;
  cache.nu_last = nu;
  cache.h_nu = nu * constants::PLANCK_EV_S;
  cache.mg_edge_ratio_11 = integer_power(1.191e15f / nu, 11);
  const float r = nu / 1.508e15f;
  cache.si_edge_ratio_15 = std::sqrt(r * r * r);
  int first = 0;
  while (first < NMETAL_EDGE && !(nu >= METAL_EDGE_FREQ[first])) ++first;
  cache.first_open = first;
  cache.si_ground = 0.0f;
  cache.mg_ground = 0.0f;
  if (first <= 0) {
    if (nu - 2.22e15f > 0.0f) {
      const float g = 2.22e15f / nu;
      cache.si_ground = 1.446f * (g * g);
    } else {
      const float g = nu / 1.963e15f;
      cache.si_ground = g * g * g;
    }
  }
  if (first <= 1) cache.mg_ground = 0.0282f;
}

SiliconMagnesiumDepth precompute_silicon_magnesium_depth(float theta) {
  SiliconMagnesiumDepth f;
  const float kt = constants::KT_EV_THETA / theta;  // eV
  f.kt = kt;
  f.si_term_1683 = 0.444f / elementary::exp(0.78f / kt);
  f.si_boltzmann_1988 = elementary::exp(1.91f / kt);
  f.mg_boltzmann_2519 = elementary::exp(2.71f / kt);
  f.mg_term_3752 = 0.065f / elementary::exp(4.33f / kt);
  f.si_term_3878 = 0.974f * kt / elementary::exp(5.0f / kt);
  f.si_quasi_continuum_scale = 0.493f * kt;
  f.mg_term_4996 = 1.9f * kt / elementary::exp(5.24f / kt);
  f.mg_quasi_continuum_scale = 0.962f * kt;
  f.si_term_4996 = 0.069f / elementary::exp(5.7f / kt);
  f.mg_term_6988 = 0.09f / elementary::exp(5.9f / kt);
  return f;
}

float silicon_magnesium_absorption_at(const SiliconMagnesiumDepth& f, float nu, float r_si, float r_mg,
                                      SiliconMagnesiumCache& cache) {
  const float kt = f.kt;

  refresh_silicon_magnesium_cache(nu, cache);

  // Level terms in edge order; closed terms stay 0, except the two quasi-continuum
  // terms (6 and 7), which take their below-edge form.
  const int first = cache.first_open;
  std::array<float, NMETAL_EDGE> term{};
  term[0] = cache.si_ground;
  term[1] = cache.mg_ground;
  if (first <= 2) term[2] = f.si_term_1683;
  if (first <= 3) term[3] = 0.0628f * cache.si_edge_ratio_15 / f.si_boltzmann_1988;
  if (first <= 4) term[4] = 2.32f * cache.mg_edge_ratio_11 / f.mg_boltzmann_2519;
  if (first <= 5) term[5] = f.mg_term_3752;
  if (first <= 6)
    term[6] = f.si_term_3878;
  else
    term[6] = f.si_quasi_continuum_scale / elementary::exp((8.14f - cache.h_nu) / kt);
  if (first <= 7)
    term[7] = f.mg_term_4996;
  else
    term[7] = f.mg_quasi_continuum_scale / elementary::exp((7.64f - cache.h_nu) / kt);
  if (first <= 8) term[8] = f.si_term_4996;
  if (first <= 9) term[9] = f.mg_term_6988;

  const float sum_si = term[0] + term[2] + term[3] + term[6] + term[8];
  const float sum_mg = term[1] + term[4] + term[5] + term[7] + term[9];

  const float x = sum_mg * r_mg * 0.725f + sum_si * r_si * 0.825f;
  // Grouped so that no intermediate leaves single-precision range.
  const float y = (1e26f / nu) * x;
  const float z = (1.0f - elementary::exp(-cache.h_nu / kt)) * y;
  return (2.815e29f / nu / nu) * z;
}

}  // namespace tavek
