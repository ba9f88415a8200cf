#include "continuum/continuous_opacity.hpp"

namespace tavek {

float compute_continuous_opacity(const ModelAtmosphere& model, const GasState& gas, int d,
                                 float wavelength_angstrom, ContinuumCaches& caches) {
  const float T = model.temperature[d];
  const float theta = 5040.0f / T;
  const float nu = 2.997925e18f / wavelength_angstrom;  // Hz

  float neutral_h = 0.0f;  // levels 1..5, cm^-3
  for (int n = 0; n < NHLEVEL; ++n) neutral_h = neutral_h + gas.hydrogen_level_population[n][d];

  // H-, carbon and Si/Mg come in units of 1e-26 cm^2.
  float a = compute_hminus_absorption(T, nu, caches.hminus) * neutral_h * model.electron_pressure[d];
  a = compute_carbon_absorption(theta, nu) * gas.neutral_carbon_density[d] + a;
  a = (compute_silicon_magnesium_absorption(theta, nu, gas.neutral_silicon_per_h[d],
                                            gas.neutral_magnesium_per_h[d],
                                            caches.silicon_magnesium) *
           neutral_h +
       a) *
      1e-26f;
  return (compute_hydrogen_absorption(T, nu, caches.hydrogen) * neutral_h + a) /
         gas.mass_density[d];
}

ReferenceOpacity compute_reference_opacity(const ModelAtmosphere& model, const GasState& gas,
                                           ContinuumCaches& caches) {
  ReferenceOpacity reference;
  for (int d = 0; d < NDEPTH; ++d)
    reference.kappa[d] = compute_continuous_opacity(model, gas, d, 5000.0f, caches);
  return reference;
}

}  // namespace tavek
