#include "continuum_oracle.hpp"

#include "numeric/elementary_functions.hpp"

namespace tavek::oracle {

float hydrogen_absorption(float T, float nu, HydrogenCache& cache) {
  const float u = 157786.45f / T;  // ionisation energy / kT
  const float u100 = u / 100.0f;
  const float stimulated = elementary::exp(-(4.799275e-11f / T) * nu);

  refresh_hydrogen_cache(nu, cache);
  const float lambda_mu = cache.lambda_mu;

  float level_sum = 0.0f;
  for (int n = cache.n0; n <= HLEVEL_MAX; ++n) {
    const float x = static_cast<float>(n);
    const float x2 = x * x;
    level_sum = elementary::exp(u / x2) * cache.G[n - 1] / x / x2 + level_sum;
  }

  const float g_ff = cache.free_free_polynomial ? evaluate_free_free_gaunt(compute_free_free_gaunt_coefficients(T), lambda_mu) : 1.0f;
  // (e^{u/100} - 1) / 2u integrates e^{u/n^2} / n^3 over n >= 10; g_ff / 2u is free-free.
  const float q = ((elementary::exp(u100) - 1.0f) + g_ff) / 2.0f / u;

  return (1.0f - stimulated) * elementary::exp(-u) * ((q + level_sum) * 2.0898e-14f) * lambda_mu *
         lambda_mu * lambda_mu / 2.0f;
}

float hminus_absorption(float T, float nu, HminusCache& cache) {
  const float theta = 5040.0f / T;
  refresh_hminus_cache(nu, cache);

  const float free_free = evaluate_hminus_free_free(compute_hminus_free_free_coefficients(theta), cache.lambda_k);
  if (!cache.bound_free) return free_free;

  const float w = compute_hminus_saha_weight(theta);
  const float bound_free = (1.0f - elementary::exp(-(cache.h_nu * theta))) * w * cache.sigma;
  return free_free + bound_free;
}

float carbon_absorption(float theta, float nu) {
  if (nu < 2.0761081e15f) return 0.0f;
  const float kt = 0.43429f / theta;  // eV
  if (nu >= 2.7253637e15f) return 7.5e23f / nu + 7.76e8f;
  if (nu >= 2.4196128e15f) return 4.86e8f / elementary::exp(1.18f / kt);
  return 8.98e7f / elementary::exp(2.56f / kt);
}

float silicon_magnesium_absorption(float theta, float nu, float r_si, float r_mg,
                                  SiliconMagnesiumCache& cache) {
  const float kt = 0.43429f / theta;  // eV

  refresh_silicon_magnesium_cache(nu, cache);

  // Level terms in edge order; closed terms stay 0, except the two quasi-continuum
  // terms (6 and 7), which take their below-edge form.
  const int first = cache.first_open;
  std::array<float, NMETAL_EDGE> term{};
  term[0] = cache.si_ground;
  term[1] = cache.mg_ground;
  if (first <= 2) term[2] = 0.444f / elementary::exp(0.78f / kt);
  if (first <= 3) term[3] = 0.0628f * cache.si_edge_ratio_15 / elementary::exp(1.91f / kt);
  if (first <= 4) term[4] = 2.32f * cache.mg_edge_ratio_11 / elementary::exp(2.71f / kt);
  if (first <= 5) term[5] = 0.065f / elementary::exp(4.33f / kt);
  if (first <= 6)
    term[6] = 0.974f * kt / elementary::exp(5.0f / kt);
  else
    term[6] = 0.493f * kt / elementary::exp((8.14f - cache.h_nu) / kt);
  if (first <= 7)
    term[7] = 1.9f * kt / elementary::exp(5.24f / kt);
  else
    term[7] = 0.962f * kt / elementary::exp((7.64f - cache.h_nu) / kt);
  if (first <= 8) term[8] = 0.069f / elementary::exp(5.7f / kt);
  if (first <= 9) term[9] = 0.09f / elementary::exp(5.9f / kt);

  const float sum_si = term[0] + term[2] + term[3] + term[6] + term[8];
  const float sum_mg = term[1] + term[4] + term[5] + term[7] + term[9];

  const float x = sum_mg * r_mg * 0.725f + sum_si * r_si * 0.825f;
  // Grouped so that no intermediate leaves single-precision range.
  const float y = (1e26f / nu) * x;
  const float z = (1.0f - elementary::exp(-cache.h_nu / kt)) * y;
  return (2.815e29f / nu / nu) * z;
}

float continuous_opacity(const ModelAtmosphere& model, const GasState& gas, int d,
                         float wavelength_angstrom, ContinuumCaches& caches) {
  const float T = model.temperature[d];
  const float theta = 5040.0f / T;
  const float nu = 2.997925e18f / wavelength_angstrom;  // Hz

  float neutral_h = 0.0f;  // levels 1..5, cm^-3
  for (int n = 0; n < NHLEVEL; ++n) neutral_h = neutral_h + gas.hydrogen_level_population[n][d];

  // H-, carbon and Si/Mg come in units of 1e-26 cm^2.
  float a = hminus_absorption(T, nu, caches.hminus) * neutral_h * model.electron_pressure[d];
  a = carbon_absorption(theta, nu) * gas.neutral_carbon_density[d] + a;
  a = (silicon_magnesium_absorption(theta, nu, gas.neutral_silicon_per_h[d],
                                            gas.neutral_magnesium_per_h[d],
                                            caches.silicon_magnesium) *
           neutral_h +
       a) *
      1e-26f;
  return (hydrogen_absorption(T, nu, caches.hydrogen) * neutral_h + a) /
         gas.mass_density[d];
}

}  // namespace tavek::oracle
