#include "continuum/depth_factors.hpp"

#include <cmath>

#include "continuum/metals.hpp"

namespace tavek {

ContinuumDepthFactors compute_continuum_depth_factors(const ModelAtmosphere& model, const GasState& gas) {
  ContinuumDepthFactors factors;
  for (int d = 0; d < NDEPTH; ++d) {
    ContinuumDepth& f = factors.depth[d];
    const float T = model.temperature[d];

    float neutral_h = 0.0f;
    for (int n = 0; n < NHLEVEL; ++n) neutral_h = neutral_h + gas.hydrogen_level_population[n][d];
    f.neutral_hydrogen = neutral_h;
    f.electron_pressure = model.electron_pressure[d];
    f.neutral_carbon_density = gas.neutral_carbon_density[d];
    f.neutral_silicon_per_h = gas.neutral_silicon_per_h[d];
    f.neutral_magnesium_per_h = gas.neutral_magnesium_per_h[d];
    f.mass_density = gas.mass_density[d];

    const float u = 157786.45f / T;
    f.h_u = u;
    f.h_stimulated_scale = 4.799275e-11f / T;
    for (int n = 1; n <= HLEVEL_MAX; ++n) {
      const float x = static_cast<float>(n);
      const float x2 = x * x;
      f.h_level_boltzmann[n - 1] = std::exp(u / x2);
    }
    const float u100 = u / 100.0f;
    f.h_high_levels = std::exp(u100) - 1.0f;
    f.h_q_unity = (f.h_high_levels + 1.0f) / 2.0f / u;
    f.h_ground_boltzmann = std::exp(-u);
    f.h_free_free = compute_free_free_gaunt_coefficients(T);

    const float theta = 5040.0f / T;
    f.theta = theta;
    f.hminus_free_free = compute_hminus_free_free_coefficients(theta);
    f.hminus_saha = compute_hminus_saha_weight(theta);

    const float kt = 0.43429f / theta;  // eV
    f.carbon_middle_band = 4.86e8f / std::exp(1.18f / kt);
    f.carbon_lowest_band = 8.98e7f / std::exp(2.56f / kt);

    f.kt = kt;
    f.si_term_1683 = 0.444f / std::exp(0.78f / kt);
    f.si_boltzmann_1988 = std::exp(1.91f / kt);
    f.mg_boltzmann_2519 = std::exp(2.71f / kt);
    f.mg_term_3752 = 0.065f / std::exp(4.33f / kt);
    f.si_term_3878 = 0.974f * kt / std::exp(5.0f / kt);
    f.si_quasi_continuum_scale = 0.493f * kt;
    f.mg_term_4996 = 1.9f * kt / std::exp(5.24f / kt);
    f.mg_quasi_continuum_scale = 0.962f * kt;
    f.si_term_4996 = 0.069f / std::exp(5.7f / kt);
    f.mg_term_6988 = 0.09f / std::exp(5.9f / kt);
  }
  return factors;
}

namespace {

// Each source below repeats its counterpart's operations in the same order, with
// the depth-only values read from the depth's factors.

float hydrogen_at(const ContinuumDepth& f, float nu, HydrogenCache& cache) {
  const float stimulated = std::exp(-f.h_stimulated_scale * nu);

  refresh_hydrogen_cache(nu, cache);
  const float lambda_mu = cache.lambda_mu;

  float level_sum = 0.0f;
  for (int n = cache.n0; n <= HLEVEL_MAX; ++n) {
    const float x = static_cast<float>(n);
    const float x2 = x * x;
    level_sum = f.h_level_boltzmann[n - 1] * cache.G[n - 1] / x / x2 + level_sum;
  }

  const float q =
      cache.free_free_polynomial
          ? (f.h_high_levels + evaluate_free_free_gaunt(f.h_free_free, lambda_mu)) / 2.0f / f.h_u
          : f.h_q_unity;

  return (1.0f - stimulated) * f.h_ground_boltzmann * ((q + level_sum) * 2.0898e-14f) * lambda_mu *
         lambda_mu * lambda_mu / 2.0f;
}

float hminus_at(const ContinuumDepth& f, float nu, HminusCache& cache) {
  refresh_hminus_cache(nu, cache);

  const float free_free = evaluate_hminus_free_free(f.hminus_free_free, cache.lambda_k);
  if (!cache.bound_free) return free_free;

  const float bound_free = (1.0f - std::exp(-(cache.h_nu * f.theta))) * f.hminus_saha * cache.sigma;
  return free_free + bound_free;
}

float carbon_at(const ContinuumDepth& f, float nu) {
  if (nu < 2.0761081e15f) return 0.0f;
  if (nu >= 2.7253637e15f) return 7.5e23f / nu + 7.76e8f;
  if (nu >= 2.4196128e15f) return f.carbon_middle_band;
  return f.carbon_lowest_band;
}

float silicon_magnesium_at(const ContinuumDepth& f, float nu, SiliconMagnesiumCache& cache) {
  const float kt = f.kt;

  refresh_silicon_magnesium_cache(nu, cache);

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
    term[6] = f.si_quasi_continuum_scale / std::exp((8.14f - cache.h_nu) / kt);
  if (first <= 7)
    term[7] = f.mg_term_4996;
  else
    term[7] = f.mg_quasi_continuum_scale / std::exp((7.64f - cache.h_nu) / kt);
  if (first <= 8) term[8] = f.si_term_4996;
  if (first <= 9) term[9] = f.mg_term_6988;

  const float sum_si = term[0] + term[2] + term[3] + term[6] + term[8];
  const float sum_mg = term[1] + term[4] + term[5] + term[7] + term[9];

  const float x = sum_mg * f.neutral_magnesium_per_h * 0.725f + sum_si * f.neutral_silicon_per_h * 0.825f;
  const float y = (1e26f / nu) * x;
  const float z = (1.0f - std::exp(-cache.h_nu / kt)) * y;
  return (2.815e29f / nu / nu) * z;
}

}  // namespace

float continuous_opacity_at(const ContinuumDepthFactors& factors, int d, float wavelength_angstrom,
                            ContinuumCaches& caches) {
  const ContinuumDepth& f = factors.depth[d];
  const float nu = 2.997925e18f / wavelength_angstrom;  // Hz
  const float neutral_h = f.neutral_hydrogen;

  float a = hminus_at(f, nu, caches.hminus) * neutral_h * f.electron_pressure;
  a = carbon_at(f, nu) * f.neutral_carbon_density + a;
  a = (silicon_magnesium_at(f, nu, caches.silicon_magnesium) * neutral_h + a) * 1e-26f;
  return (hydrogen_at(f, nu, caches.hydrogen) * neutral_h + a) / f.mass_density;
}

}  // namespace tavek
