// The gas at each depth of a model from T and Pe: hydrogen as H, H+, H-, H2
// and H2+ with the electrons of nine donor elements, level populations of
// neutral hydrogen, the neutral C, Mg and Si the continuum needs, the hydrogen
// nuclei and the mass density. LTE, ideal gas, no other molecules.
// Source: the closed-form equilibrium of Mihalas (1967, Methods in
// Computational Physics 7, 1): Saha ratios against Pe, nuclei conservation and
// charge balance reduced to one quadratic in the neutral fraction; the H2 and
// H2+ dissociation constants as cubic polynomials in theta = 5040/T and the H-
// Saha function 10^(0.1249 - 0.747 theta + 2.5 log T) are those of that scheme
// as also used by Wittmann (1974, Solar Physics 35, 11). Donor abundances and
// ionisation data are in gas_state_detail.hpp.
#include <cmath>

#include "model/gas_state.hpp"
#include "constants.hpp"
#include "model/gas_state_detail.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek {

namespace {
constexpr float BOLTZMANN = constants::BOLTZMANN_GAS_STATE;  // erg/K
constexpr float HYDROGEN_MASS = constants::HYDROGEN_MASS;    // g
constexpr float SAHA_CONSTANT = -0.4772f;      // log10(N+ Pe / N0) with 2.5 log10 T, cgs
constexpr float HYDROGEN_LEVEL_ENERGY = constants::HYDROGEN_IONISATION_GAS_STATE;  // chi_H / k in K; level n lies this / n^2 below the continuum
constexpr float HYDROGEN_LEVEL_SAHA = 4.1416e-16f;  // cm^3 K^1.5

float power_of_ten(float x) { return elementary::exp10(x); }
}  // namespace

// Closed-form LTE equilibrium of hydrogen (H, H+, H-, H2, H2+) with the electrons
// of nine donor elements, after the classical scheme for cool and hot stellar
// photospheres: Saha ratios against Pe, dissociation constants of H2 and H2+ as
// polynomials in theta = 5040/T, and one quadratic for the neutral fraction.
// Every quantity is rounded to single precision between steps.
GasStateDetail compute_gas_state_detail(float temperature, float electron_pressure) {
  const float t = temperature;
  const float pe = electron_pressure;
  GasStateDetail out{};

  // Temperature terms.
  const float theta = constants::THETA_TEMPERATURE / t;
  const float l = 2.5f * elementary::log10(t);

  // Electron donors: ionisation ratio r_k = N+/N0 of each, the mean mass and the
  // electrons they supply per hydrogen nucleus.
  std::array<float, NDONOR> r{};
  float mass_sum = ELECTRON_DONORS[0].atomic_weight;
  float s = 0.0f;
  for (int k = 1; k < NDONOR; ++k) {
    const ElectronDonor& donor = ELECTRON_DONORS[k];
    mass_sum = mass_sum + donor.atomic_weight * donor.abundance;
    const float exponent =
        donor.saha_term + l - theta * donor.ionisation_potential + SAHA_CONSTANT;
    r[k] = power_of_ten(exponent) / pe;
    s = s + donor.abundance * r[k] / (r[k] + 1.0f);
  }
  const float mu = mass_sum / 1.008f;

  // Saha function of H- and dissociation constants of H2 and H2+ (dyn cm^-2).
  const float theta2 = theta * theta;
  const float theta3 = theta2 * theta;
  const float phi_hminus = power_of_ten(0.1249f - 0.747f * theta + l);
  const float k_h2 = power_of_ten(12.533505f - 4.925164f * theta + 0.056191273f * theta2 -
                                  0.003268766f * theta3);
  const float k_h2plus = power_of_ten(11.206998f - 2.7942767f * theta - 0.0791968f * theta2 +
                                      0.024790743f * theta3);

  // Neutral hydrogen levels per proton, summed over the first NHSUM levels.
  const float electrons = pe / (BOLTZMANN * t);
  const float q = HYDROGEN_LEVEL_SAHA * electrons / (std::sqrt(t) * t);
  std::array<float, NHSUM> w{};
  float level_sum = 0.0f;
  for (int n = 1; n <= NHSUM; ++n) {
    const float n2 = static_cast<float>(n * n);
    w[n - 1] = n2 * q * elementary::exp(HYDROGEN_LEVEL_ENERGY / (n2 * t));
    level_sum = level_sum + w[n - 1];
  }

  // Ratios to neutral atomic hydrogen.
  const float u = 1.0f / level_sum;  // protons
  const float v = pe / phi_hminus;   // negative ions
  const float c = pe / k_h2plus;
  const float d = pe / k_h2;

  const float e = u + 1.0f + v;
  const float phi = u - v;
  const float g = (c / d) * u;  // H2+ per H2
  const float h = 2.0f * (g + 1.0f);

  // Nuclei conservation, charge balance and the H2 equilibrium give one
  // quadratic in the neutral fraction x.
  const float alpha = phi * e * h + h * h * d - e * e * g;
  const float beta = h * e * s + 2.0f * e * g - h * phi;
  const float gamma = -(s * h + g);
  const float x = (std::sqrt(beta * beta - 4.0f * alpha * gamma) - beta) / (2.0f * alpha);
  const float y = (1.0f - x * e) / h;
  const float z = x * u - x * v + y * g + s;

  // Hydrogen densities.
  const float neutral_h = (x / z) * pe / (BOLTZMANN * t);
  const float protons = u * neutral_h;
  const float nh = neutral_h * (2.0f * u * c * (x / z) + (u + 1.0f + v + 2.0f * d * (x / z)));

  out.mean_mass_per_nucleus = mu;
  out.donor_electrons = s;
  out.neutral_fraction = x;
  out.molecule_fraction = y;
  out.electron_fraction = z;
  out.neutral_hydrogen_density = neutral_h;
  out.proton_density = protons;
  out.hydrogen_nuclei_density = nh;
  for (int n = 0; n < NHLEVEL; ++n) out.hydrogen_level_population[n] = protons * w[n];

  // Neutral metals, as total minus ionised (not X / (1 + r)). The ionised part
  // is formed in double and rounded once: it then never exceeds the total, so a
  // nearly fully ionised metal gives a neutral density of exactly 0 rather than
  // a negative rounding residue.
  const auto neutral_density = [&](int k) {
    const float total = nh * ELECTRON_DONORS[k].abundance;
    const float ionised =
        static_cast<float>(static_cast<double>(r[k]) * total / (static_cast<double>(r[k]) + 1.0));
    return total - ionised;
  };
  out.neutral_carbon_density = neutral_density(DONOR_CARBON);
  out.neutral_magnesium_per_h = neutral_density(DONOR_MAGNESIUM) / neutral_h;
  out.neutral_silicon_per_h = neutral_density(DONOR_SILICON) / neutral_h;

  // Mass density from the mass per hydrogen nucleus and P_H = Pe / Z.
  const float mass_per_nucleus = mu * HYDROGEN_MASS;
  out.mass_density = mass_per_nucleus / (z * (BOLTZMANN * t / pe));
  return out;
}

void compute_gas_state(const ModelAtmosphere& model, int d, GasState& gas) {
  const GasStateDetail state =
      compute_gas_state_detail(model.temperature[d], model.electron_pressure[d]);
  for (int n = 0; n < NHLEVEL; ++n)
    gas.hydrogen_level_population[n][d] = state.hydrogen_level_population[n];
  gas.neutral_carbon_density[d] = state.neutral_carbon_density;
  gas.neutral_magnesium_per_h[d] = state.neutral_magnesium_per_h;
  gas.neutral_silicon_per_h[d] = state.neutral_silicon_per_h;
  gas.hydrogen_nuclei_density[d] = state.hydrogen_nuclei_density;
  gas.mass_density[d] = state.mass_density;
}

}  // namespace tavek
