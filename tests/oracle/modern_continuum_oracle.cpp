#include "modern_continuum_oracle.hpp"

#include <cmath>

#include "constants.hpp"
#include "continuum/continuum_tables.hpp"
#include "continuum/electron_scattering.hpp"
#include "continuum/h2plus.hpp"
#include "continuum/hminus_bound_free.hpp"
#include "continuum/rayleigh_scattering.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek::oracle {
namespace {

float stimulated(float T, float lambda) {
  return 1.0f - elementary::exp(-(constants::HC_OVER_K_CODATA / (lambda * T)));
}

// Each level n = 1..8 with its own Boltzmann factor and cross-section, then the quasi-continuum.
float hydrogen_bound_free(float T, float n_hi, float u_hi, float lambda) {
  const float chi_kt = constants::HYDROGEN_IONISATION_EV / (constants::BOLTZMANN_EV * T);
  float sum = 0.0f;
  for (int n = 1; n <= 8; ++n) {
    const float sigma = hydrogen_bound_free_cross_section(n, lambda);
    if (sigma == 0.0f) continue;
    const float n2 = static_cast<float>(n * n);
    const float boltzmann = elementary::exp(-(chi_kt * (1.0f - 1.0f / n2)));
    sum = sum + ((2.0f * n2) * boltzmann) * sigma;
  }
  const float x_edge = 1.0f / (lambda * 1.0967758e-3f);
  const float x_top = 1.0f / 8.5f / 8.5f;
  const float x_hi = x_edge < x_top ? x_edge : x_top;
  const float quasi = (elementary::exp(-(chi_kt * (1.0f - x_hi))) - elementary::exp(-chi_kt)) / chi_kt;
  sum = sum + ((1.0447e-26f * lambda) * (lambda * lambda)) * quasi;
  return ((n_hi / u_hi) * sum) * stimulated(T, lambda);
}

float hminus_free_free(float T, float n_e, float n_h1, float lambda) {
  float theta = 5040.0f / T;
  if (theta < 0.5f) theta = 0.5f;
  if (theta > 3.6f) theta = 3.6f;
  const float x = elementary::log10(lambda);
  const float t = elementary::log10(theta);
  const float f0 = ((-0.053346f * x + 0.76661f) * x - 1.6850f) * x - 2.2763f;
  const float f1 = ((-0.142631f * x + 1.99381f) * x - 9.2846f) * x + 15.2827f;
  const float f2 = (((-0.625151f * x + 10.6913f) * x - 67.9775f) * x + 190.266f) * x - 197.789f;
  const float pe = (n_e * constants::BOLTZMANN_CODATA) * T;
  return (elementary::exp10(((f2 * t + f1) * t + f0) - 26.0f) * pe) * n_h1;
}

float hydrogen_free_free(float T, float n_e, float n_hii, float lambda) {
  const float nu15 = constants::LIGHT_ANGSTROM_HZ_CODATA / lambda * 1e-15f;
  const float k = ((n_e * 3.6919e-22f) * (n_hii * 1e-15f)) / (std::sqrt(T) * ((nu15 * nu15) * nu15));
  const float log_gamma2 = elementary::log10(constants::RYDBERG_EV / (constants::BOLTZMANN_EV * T));
  const float log_u = elementary::log10(constants::HC_OVER_K_CODATA / (lambda * T));
  return (k * continuum_tables::gaunt_free_free(log_gamma2, log_u)) * stimulated(T, lambda);
}

float heminus_free_free(float T, float n_e, float n_he1, float lambda) {
  const float nu15 = constants::LIGHT_ANGSTROM_HZ_CODATA / lambda * 1e-15f;
  const float a = (3.397f + (-5.216f + 70.39f / nu15) / nu15) * 1e-5f;
  const float b = -0.4116f + (1.067f + 8.135f / nu15) / nu15;
  const float c = (5.081f + (-0.8724f - 0.5659f / nu15) / nu15) * 1e4f;
  return (((a * T + b) + c / T) * (n_e * 1e-20f)) * (n_he1 * 1e-21f);
}

}  // namespace

ModernContinuumSources modern_continuum_sources(const ModernContinuumLayer& l, float lambda) {
  const float n_h1 = (2.0f * l.n_hi) / l.u_hi;
  const float n_he1 = l.n_hei / l.u_hei;
  ModernContinuumSources s;
  s.hminus_bound_free = (l.n_hminus * hminus_bound_free_cross_section(lambda)) * stimulated(l.T, lambda);
  s.hminus_free_free = hminus_free_free(l.T, l.n_e, n_h1, lambda);
  s.hydrogen_bound_free = hydrogen_bound_free(l.T, l.n_hi, l.u_hi, lambda);
  s.hydrogen_free_free = hydrogen_free_free(l.T, l.n_e, l.n_hii, lambda);
  s.heminus_free_free = heminus_free_free(l.T, l.n_e, n_he1, lambda);
  s.h2plus = h2plus_absorption(l.T, n_h1, l.n_hii, lambda);  // one formula of the wavelength and T together
  for (int i = 0; i < METAL_ABSORBERS; ++i)
    s.metal[i] = metal_bound_free(static_cast<MetalAbsorber>(i), l.T, l.n_metal[i], l.u_metal[i], lambda);
  s.electron_scattering = electron_scattering(l.n_e);
  s.rayleigh = (n_h1 * rayleigh_hydrogen_cross_section(lambda) + l.n_h2 * rayleigh_h2_cross_section(lambda)) +
               l.n_hei / l.u_hei * rayleigh_helium_cross_section(lambda);
  return s;
}

}  // namespace tavek::oracle
