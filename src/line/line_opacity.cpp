#include "line/line_opacity.hpp"

#include <cmath>

#include "line/voigt.hpp"
#include "populations/ionisation.hpp"

namespace tavek {

namespace {

// The Doppler speed, and the steps that need the lower-level density n (per gram,
// over the level's weight). Constants:
//   0.01651225   (km/s)^2 per K per atomic mass unit: squared thermal speed 2kT/m
//   1e13         km/s per A to Hz (Doppler width in frequency)
//   299792.5     speed of light in km/s (Doppler width in wavelength)
//   12.5664      4 pi, damping constant (s^-1) to damping parameter
//   0.01479733   cm^2 s^-1, the line-centre factor of the profile normalised to
//                H(0, 0) = 1; close to, but deliberately not, sqrt(pi) e^2/(m c) = 0.014974
//   1.4387862e8  A K, hc/k of the stimulated-emission factor (the Planck function
//                of the line uses 1.43879e8; the two are kept as they are)
float doppler_speed(const ModelAtmosphere& model, float mu, int d) {
  const float t = model.temperature[d];
  const float xi_t = model.microturbulence[d];
  return std::sqrt(t * 0.01651225f / mu + xi_t * xi_t);  // km/s
}

// xi_d: Doppler speed of the line's element at depth d, km/s.
LineDepthFactors depth_factors(const CurrentLine& line, const ModelAtmosphere& model, int d,
                               float xi_d, float n) {
  const float t = model.temperature[d];
  const float doppler_hz = xi_d * 1e13f / line.wavelength;
  const float doppler_angstrom = xi_d * line.wavelength / 299792.5f;
  const float a = line.damping_constant / (doppler_hz * 12.5664f);
  const float kappa0 = line.gf * 0.01479733f * n / doppler_hz *
                       (1.0f - std::exp(-1.4387862e8f / (line.wavelength * t)));
  return {kappa0, a, doppler_angstrom};
}

}  // namespace

float compute_line_opacity(const CurrentLine& line, const ElementTable& elements,
                           const ModelAtmosphere& model, const GasState& gas, int d,
                           float offset_angstrom) {
  const float n = compute_lower_level_density(line, elements, model, gas, d);
  const float xi_d = doppler_speed(model, elements[line.element_row].atomic_weight, d);
  const LineDepthFactors f = depth_factors(line, model, d, xi_d, n);
  const float v = offset_angstrom / f.doppler_width_angstrom;
  return f.kappa0 * evaluate_voigt(f.damping, v);
}

LineDepthFactors compute_line_depth_factors(const CurrentLine& line, const ElementTable& elements,
                                            const ModelAtmosphere& model, const GasState& gas,
                                            const PartitionTable& partitions, int d) {
  const float n = compute_lower_level_density(line, elements, model, gas, partitions, d);
  const float xi_d = doppler_speed(model, elements[line.element_row].atomic_weight, d);
  return depth_factors(line, model, d, xi_d, n);
}

DopplerSpeedTable compute_doppler_speed_table(const ElementTable& elements,
                                              const ModelAtmosphere& model) {
  DopplerSpeedTable table;
  for (int k = 0; k < NELEM; ++k)
    for (int d = 0; d < NDEPTH; ++d)
      table.speed[k][d] = doppler_speed(model, elements[k].atomic_weight, d);
  return table;
}

LineDepthFactors compute_line_depth_factors(const CurrentLine& line, const ModelAtmosphere& model,
                                            const GasState& gas, const IonisationTable& ionisation,
                                            const DopplerSpeedTable& doppler, int d) {
  const float n = compute_lower_level_density(line, model, gas, ionisation, d);
  return depth_factors(line, model, d, doppler.speed[line.element_row][d], n);
}

float line_opacity_at(const LineDepthFactors& factors, float offset_angstrom) {
  const float v = offset_angstrom / factors.doppler_width_angstrom;
  return factors.kappa0 * evaluate_voigt(factors.damping, v);
}

}  // namespace tavek
