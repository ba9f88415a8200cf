// Continuous absorption coefficient per gram (cm^2 g^-1) at one depth and
// wavelength: H (hydrogen.cpp), H- (hminus.cpp), C, Si and Mg (metals.cpp),
// weighted by the absorbers' densities of the gas state (model/gas_state.cpp),
// true absorption only (no electron or Rayleigh scattering). Each source is
// split into a part that depends on the depth alone (precompute_continuum, once
// per run) and a wavelength part (continuous_opacity_at, per line and depth).
#include "continuum/continuous_opacity.hpp"
#include "constants.hpp"

namespace tavek {

ContinuumTables precompute_continuum(const ModelAtmosphere& model, const GasState& gas) {
  ContinuumTables tables;
  tables.depths = model.depths;
  for (int d = 0; d < model.depths; ++d) {
    ContinuumDepth& f = tables.depth[d];
    const float T = model.temperature[d];
    float neutral_h = 0.0f;
    for (int n = 0; n < NHLEVEL; ++n) neutral_h = neutral_h + gas.hydrogen_level_population[n][d];
    f.neutral_hydrogen = neutral_h;
    f.electron_pressure = model.electron_pressure[d];
    f.neutral_carbon_density = gas.neutral_carbon_density[d];
    f.neutral_silicon_per_h = gas.neutral_silicon_per_h[d];
    f.neutral_magnesium_per_h = gas.neutral_magnesium_per_h[d];
    f.mass_density = gas.mass_density[d];
    f.hydrogen = precompute_hydrogen_depth(T);
    f.hminus = precompute_hminus_depth(T);
    const float theta = constants::THETA_TEMPERATURE / T;
    f.carbon = precompute_carbon_depth(theta);
    f.silicon_magnesium = precompute_silicon_magnesium_depth(theta);
  }
  return tables;
}

float continuous_opacity_at(const ContinuumTables& tables, int d, float wavelength_angstrom,
                            ContinuumCaches& caches) {
  if (tables.modern) {
    if (caches.modern.lambda != wavelength_angstrom) caches.modern = modern_wavelength_factors(wavelength_angstrom);
    const ModernContinuumOpacity o = modern_continuum_at((*tables.modern)[static_cast<std::size_t>(d)], caches.modern);
    return (o.absorption + o.scattering) / tables.depth[static_cast<std::size_t>(d)].mass_density;
  }
  const ContinuumDepth& f = tables.depth[d];
  const float nu = constants::LIGHT_ANGSTROM_HZ / wavelength_angstrom;  // Hz
  const float neutral_h = f.neutral_hydrogen;

  // H-, carbon and Si/Mg come in units of 1e-26 cm^2.
  float a = hminus_absorption_at(f.hminus, nu, caches.hminus) * neutral_h * f.electron_pressure;
  a = carbon_absorption_at(f.carbon, nu) * f.neutral_carbon_density + a;
  a = (silicon_magnesium_absorption_at(f.silicon_magnesium, nu, f.neutral_silicon_per_h,
                                       f.neutral_magnesium_per_h, caches.silicon_magnesium) *
           neutral_h +
       a) *
      1e-26f;
  return (hydrogen_absorption_at(f.hydrogen, nu, caches.hydrogen) * neutral_h + a) / f.mass_density;
}

Continuum5000 precompute_continuum_5000(const ContinuumTables& tables, ContinuumCaches& caches) {
  Continuum5000 c;
  for (int d = 0; d < tables.depths; ++d) c.kappa[d] = continuous_opacity_at(tables, d, 5000.0f, caches);
  return c;
}

}  // namespace tavek
