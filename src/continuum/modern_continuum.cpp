// The modern continuous opacity at one layer and wavelength (see
// modern_continuum.hpp).
#include "continuum/modern_continuum.hpp"

#include "continuum/electron_scattering.hpp"
#include "continuum/h2plus.hpp"
#include "continuum/heminus_free_free.hpp"
#include "continuum/hminus_bound_free.hpp"
#include "continuum/hminus_free_free.hpp"
#include "continuum/hydrogen_bound_free.hpp"
#include "continuum/hydrogen_free_free.hpp"
#include "continuum/rayleigh_scattering.hpp"
#include "continuum/stimulated_emission.hpp"

namespace tavek {

ModernLayerFactors modern_layer_factors(const ModernContinuumLayer& l) {
  ModernLayerFactors f;
  f.layer = l;
  f.n_h1 = hydrogen_ground_population(l.n_hi, l.u_hi);
  f.n_he1 = l.n_hei / l.u_hei;  // ground term 1S, g = 1
  f.hydrogen_bound_free = hydrogen_bound_free_temperature(l.T);
  for (int i = 0; i < METAL_ABSORBERS; ++i) f.metal[i] = metal_bound_free_temperature(static_cast<MetalAbsorber>(i), l.T);
  f.hminus_log_theta = hminus_free_free_log_theta(l.T);
  f.electron_pressure = hminus_electron_pressure(l.n_e, l.T);
  f.hydrogen_free_free = hydrogen_free_free_layer(l.T, l.n_e, l.n_hii);
  f.electron_scattering = electron_scattering(l.n_e);
  return f;
}

ModernWavelengthFactors modern_wavelength_factors(float lambda) {
  ModernWavelengthFactors w;
  w.lambda = lambda;
  w.hminus_cross_section = hminus_bound_free_cross_section(lambda);
  w.hminus_free_free = hminus_free_free_wavelength(lambda);
  w.hydrogen_bound_free = hydrogen_bound_free_wavelength(lambda);
  w.hydrogen_free_free_nu3 = hydrogen_free_free_nu3(lambda);
  w.heminus_free_free = heminus_free_free_wavelength(lambda);
  w.h2plus = h2plus_wavelength(lambda);
  for (int i = 0; i < METAL_ABSORBERS; ++i) w.metal[i] = metal_bound_free_wavelength(static_cast<MetalAbsorber>(i), lambda);
  w.rayleigh = rayleigh_cross_sections(lambda);
  return w;
}

ModernContinuumSources modern_continuum_sources(const ModernLayerFactors& f, const ModernWavelengthFactors& w) {
  const ModernContinuumLayer& l = f.layer;
  const float stimulated = stimulated_emission_factor(l.T, w.lambda);
  ModernContinuumSources s;
  s.hminus_bound_free = hminus_bound_free_of(l.n_hminus, w.hminus_cross_section, stimulated);
  s.hminus_free_free = hminus_free_free_of(hminus_free_free_per_pressure_of(w.hminus_free_free, f.hminus_log_theta),
                                           f.electron_pressure, f.n_h1);
  s.hydrogen_bound_free = hydrogen_bound_free_of(f.hydrogen_bound_free, w.hydrogen_bound_free, l.n_hi, l.u_hi, stimulated);
  s.hydrogen_free_free = hydrogen_free_free_of(f.hydrogen_free_free, l.T, w.hydrogen_free_free_nu3, w.lambda, stimulated);
  s.heminus_free_free = heminus_free_free_of(w.heminus_free_free, l.T, l.n_e, f.n_he1);
  s.h2plus = h2plus_absorption_of(w.h2plus, l.T, f.n_h1, l.n_hii, stimulated);
  for (int i = 0; i < METAL_ABSORBERS; ++i)
    s.metal[i] = metal_bound_free_of(f.metal[i], w.metal[i], l.n_metal[i], l.u_metal[i], stimulated);
  s.electron_scattering = f.electron_scattering;
  s.rayleigh = rayleigh_scattering_of(w.rayleigh, f.n_h1, l.n_h2, f.n_he1);
  return s;
}

ModernContinuumSources modern_continuum_sources(const ModernContinuumLayer& layer, float lambda) {
  return modern_continuum_sources(modern_layer_factors(layer), modern_wavelength_factors(lambda));
}

ModernContinuumOpacity sum_modern_continuum(const ModernContinuumSources& s) {
  float metals = 0.0f;
  for (float m : s.metal) metals = metals + m;
  const float hydrogen = (s.hminus_bound_free + s.hminus_free_free) + (s.hydrogen_bound_free + s.hydrogen_free_free);
  const float others = (s.heminus_free_free + s.h2plus) + metals;
  return {hydrogen + others, s.electron_scattering + s.rayleigh};
}

ModernContinuumOpacity modern_continuum_at(const ModernLayerFactors& layer, const ModernWavelengthFactors& wavelength) {
  return sum_modern_continuum(modern_continuum_sources(layer, wavelength));
}

}  // namespace tavek
