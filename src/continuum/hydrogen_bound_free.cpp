// Bound-free absorption of H I from all levels (see hydrogen_bound_free.hpp).
#include "continuum/hydrogen_bound_free.hpp"
#include "constants.hpp"

#include "continuum/stimulated_emission.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek {

namespace {
constexpr float RYDBERG_HYDROGEN_PER_A = 1.0967758e-3f;  // A^-1, R_H = 109677.58 cm^-1
constexpr float KRAMERS_LAMBDA = 1.0447e-26f;            // cm^2 A^-3: 2.8154e29 / c^3 (c in A/s)
constexpr int EXPLICIT_LEVELS = HYDROGEN_EXPLICIT_LEVELS;
constexpr float X_TOP = 1.0f / (static_cast<float>(EXPLICIT_LEVELS) + 0.5f) / (static_cast<float>(EXPLICIT_LEVELS) + 0.5f);
}  // namespace

float hydrogen_bound_free_cross_section(int n, float lambda) {
  const float n2 = static_cast<float>(n * n);
  const float lr = lambda * RYDBERG_HYDROGEN_PER_A;  // lambda R = lambda / lambda_1
  if (lr > n2) return 0.0f;
  const float gaunt = 1.0f - (0.3456f / elementary::pow(lr, 1.0f / 3.0f)) * (lr / n2 - 0.5f);
  const float n5 = (n2 * n2) * static_cast<float>(n);
  return ((KRAMERS_LAMBDA * lambda) * (lambda * lambda)) * gaunt / n5;
}

HydrogenBoundFreeTemperature hydrogen_bound_free_temperature(float T) {
  HydrogenBoundFreeTemperature t;
  t.chi_kt = constants::HYDROGEN_IONISATION_EV / (constants::BOLTZMANN_EV * T);
  for (int n = 1; n <= EXPLICIT_LEVELS; ++n) {
    const float n2 = static_cast<float>(n * n);
    t.level[n - 1] = (2.0f * n2) * elementary::exp(-(t.chi_kt * (1.0f - 1.0f / n2)));
  }
  t.exp_chi = elementary::exp(-t.chi_kt);
  t.quasi_top = (elementary::exp(-(t.chi_kt * (1.0f - X_TOP))) - t.exp_chi) / t.chi_kt;
  return t;
}

HydrogenBoundFreeWavelength hydrogen_bound_free_wavelength(float lambda) {
  HydrogenBoundFreeWavelength w;
  for (int n = 1; n <= EXPLICIT_LEVELS; ++n) w.sigma[n - 1] = hydrogen_bound_free_cross_section(n, lambda);
  w.kramers = (KRAMERS_LAMBDA * lambda) * (lambda * lambda);
  w.x_edge = 1.0f / (lambda * RYDBERG_HYDROGEN_PER_A);
  w.edge_above_top = w.x_edge < X_TOP;
  return w;
}

float hydrogen_bound_free_of(const HydrogenBoundFreeTemperature& t, const HydrogenBoundFreeWavelength& w, float n_hi,
                             float u_hi, float stimulated) {
  float sum = 0.0f;  // sum over levels of (population / n_hi) sigma_n, cm^2
  for (int n = 0; n < EXPLICIT_LEVELS; ++n) {
    if (w.sigma[n] == 0.0f) continue;
    sum = sum + t.level[n] * w.sigma[n];
  }
  // The quasi-continuum of n > 8: 2 sigma_n n^2 = 2 KRAMERS lambda^3 / n^3, summed
  // as the integral over x = 1/n^2 (dx = -2 dn/n^3) up to the photon's edge.
  const float quasi =
      w.edge_above_top ? (elementary::exp(-(t.chi_kt * (1.0f - w.x_edge))) - t.exp_chi) / t.chi_kt : t.quasi_top;
  sum = sum + w.kramers * quasi;
  return ((n_hi / u_hi) * sum) * stimulated;
}

float hydrogen_bound_free(float T, float n_hi, float u_hi, float lambda) {
  return hydrogen_bound_free_of(hydrogen_bound_free_temperature(T), hydrogen_bound_free_wavelength(lambda), n_hi, u_hi,
                                stimulated_emission_factor(T, lambda));
}

}  // namespace tavek
