// Continuous absorption of neutral hydrogen per atom (cm^2), bound-free from
// every level and free-free, with stimulated emission, for photospheric and hot
// stellar temperatures (valid where LTE level populations hold; the free-free
// Gaunt polynomial is not clamped and turns negative above about 48000 K in
// the red, which the hottest built-in models reach at depth).
// Sources: the hydrogenic cross-section of Kramers (1923, Phil. Mag. 46, 836),
// 2.815e29 / (n^5 nu^3) cm^2, with level Boltzmann factors; the bound-free
// Gaunt factors of levels 1-6 are the quadratic fits used by Kurucz (1970, SAO
// Special Report 309), here written in wavelength (um); levels 7-9 take g = 1
// and levels >= 10 are summed as an integral over n (as in Gray 2005, The
// Observation and Analysis of Stellar Photospheres, 3rd ed., ch. 8). The
// temperature-dependent free-free Gaunt polynomial in wavelength is a fit whose
// published origin is not recorded.
#include "continuum/hydrogen.hpp"
#include "constants.hpp"

#include <cmath>

#include "numeric/elementary_functions.hpp"

namespace tavek {

float compute_bound_free_gaunt(float nu, float n) {
  const int level = static_cast<int>(n);
  const float lambda_mu = constants::LIGHT_MICRON_HZ / nu;
  if (level > 6) return 1.0f;
  const auto& c = BF_GAUNT_COEFF[level <= 1 ? 0 : level - 1];
  return (lambda_mu * c[2] + c[1]) * lambda_mu + c[0];
}

FreeFreeGauntCoefficients compute_free_free_gaunt_coefficients(float T) {
  FreeFreeGauntCoefficients k;
  k.a = 1.084f + 3.729863e-06f * T;
  k.b = 0.00161f + 5.279343e-06f * T;
  k.c = (((1.13162e-18f * T - 6.11302e-14f) * T + 1.115107e-09f) * T - 7.715657e-06f) * T + 0.0192f;
  return k;
}

void refresh_hydrogen_cache(float nu, HydrogenCache& cache) {
  if (!(nu - cache.nu_last != 0.0f)) return;
  cache.nu_last = nu;
  cache.n0 = static_cast<int>(std::sqrt(3.2880514e15f / nu)) + 1;
  cache.lambda_mu = constants::LIGHT_MICRON_HZ / nu;
  cache.free_free_polynomial = !(cache.lambda_mu - 0.545f < 0.0f);
  for (int n = cache.n0; n <= HLEVEL_MAX; ++n)
    cache.G[n - 1] = compute_bound_free_gaunt(nu, static_cast<float>(n));
}

HydrogenDepth precompute_hydrogen_depth(float T) {
  HydrogenDepth h;
  const float u = constants::HYDROGEN_IONISATION_CONTINUUM / T;
  h.u = u;
  h.stimulated_scale = constants::H_OVER_K / T;
  for (int n = 1; n <= HLEVEL_MAX; ++n) {
    const float x = static_cast<float>(n);
    const float x2 = x * x;
    h.level_boltzmann[n - 1] = elementary::exp(u / x2);
  }
  const float u100 = u / 100.0f;
  h.high_levels = elementary::exp(u100) - 1.0f;
  h.q_unity = (h.high_levels + 1.0f) / 2.0f / u;
  h.ground_boltzmann = elementary::exp(-u);
  h.free_free = compute_free_free_gaunt_coefficients(T);
  return h;
}

float hydrogen_absorption_at(const HydrogenDepth& h, float nu, HydrogenCache& cache) {
  const float stimulated = elementary::exp(-h.stimulated_scale * nu);

  refresh_hydrogen_cache(nu, cache);
  const float lambda_mu = cache.lambda_mu;

  float level_sum = 0.0f;
  for (int n = cache.n0; n <= HLEVEL_MAX; ++n) {
    const float x = static_cast<float>(n);
    const float x2 = x * x;
    level_sum = h.level_boltzmann[n - 1] * cache.G[n - 1] / x / x2 + level_sum;
  }

  // (e^{u/100} - 1) / 2u integrates e^{u/n^2} / n^3 over n >= 10; g_ff / 2u is free-free.
  const float q = cache.free_free_polynomial
                      ? (h.high_levels + evaluate_free_free_gaunt(h.free_free, lambda_mu)) / 2.0f / h.u
                      : h.q_unity;

  return (1.0f - stimulated) * h.ground_boltzmann * ((q + level_sum) * 2.0898e-14f) * lambda_mu *
         lambda_mu * lambda_mu / 2.0f;
}

}  // namespace tavek
