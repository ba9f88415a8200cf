// LTE populations of a line's lower level: three-stage Saha balance against
// the electron pressure, log10(N+ Pe / N) = log10(2 U+ / U) + 2.5 log10 T -
// 5040 chi / T - 0.4772 (Pe in dyn cm^-2; e.g. Gray 2005, The Observation and
// Analysis of Stellar Photospheres, 3rd ed., ch. 1), and the Boltzmann
// factor of the level. Per gram of stellar matter, over the level's weight.
#include "populations/ionisation.hpp"
#include "constants.hpp"

#include <cmath>

#include "numeric/elementary_functions.hpp"

namespace tavek {

IonisationFractions compute_ionisation_fractions(float temperature, float electron_pressure,
                                                 float chi1, float chi2, float u1, float u2,
                                                 float u3) {
  const float t = temperature;
  // Saha: log10(N_II Pe / N_I) = log10(2 U2/U1) + 2.5 log10 T - 0.4772 - 5040 chi1/T,
  // the 2 being the statistical weight of the free electron, Pe in dyn cm^-2.
  const float phi1 = elementary::log10(2.0f * u2 / u1);
  const float phi2 = elementary::log10(2.0f * u3 / u2);
  const float s = 2.5f * elementary::log10(t) - 0.4772f;
  const float y1 = s + phi1 - constants::THETA_TEMPERATURE * chi1 / t;
  const float y2 = s + phi2 - constants::THETA_TEMPERATURE * chi2 / t;
  const float r1 = elementary::exp10(y1) / electron_pressure;  // N_II / N_I
  const float r2 = elementary::exp10(y2) / electron_pressure;  // N_III / N_II
  const float f = 1.0f / ((r2 + 1.0f) * r1 + 1.0f);
  // At the hottest depths a fit used far outside its range can make U1 so small
  // that r1 overflows single precision; the singly ionised fraction then takes its
  // limit 1/(r2 + 1) instead of the undefined 0 * infinity (likewise the doubly
  // ionised fraction when r2 overflows). Finite ratios are not affected.
  const float f2 = std::isinf(r1) ? 1.0f / (r2 + 1.0f) : f * r1;
  const float f3 = std::isinf(r2) ? 1.0f - f - f2 : f2 * r2;
  return {f, f2, f3};
}

IonisationTable precompute_ionisation(const ElementTable& elements, const ModelAtmosphere& model,
                                      const GasState& gas, const PartitionTable& partitions) {
  IonisationTable table;
  for (int k = 0; k < NELEM; ++k) {
    const ElementEntry& element = elements[k];
    for (int d = 0; d < model.depths; ++d) {
      const auto& u = partitions.u[k][d];
      const IonisationFractions fractions = compute_ionisation_fractions(
          model.temperature[d], model.electron_pressure[d], element.first_ionisation_potential,
          element.second_ionisation_potential, u[0], u[1], u[2]);
      table.stage[k][0][d] = {fractions.neutral, u[0] * gas.mass_density[d]};
      table.stage[k][1][d] = {fractions.singly_ionised, u[1] * gas.mass_density[d]};
    }
  }
  return table;
}

float lower_level_density_at(const IonisationTable& ionisation, const CurrentLine& line,
                             const ModelAtmosphere& model, const GasState& gas, int d) {
  const IonisationStage& s = ionisation.stage[line.element_row][line.stage == 1 ? 0 : 1][d];
  const float boltzmann = elementary::exp(-line.excitation_potential * constants::KELVIN_PER_EV / model.temperature[d]);
  return s.fraction * line.abundance * gas.hydrogen_nuclei_density[d] * boltzmann /
         s.partition_times_density;
}

}  // namespace tavek
