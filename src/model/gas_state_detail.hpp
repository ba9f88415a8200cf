#pragma once
#include <array>

#include "model/gas_state.hpp"

namespace tavek {

// An element that gives up electrons to the gas: Saha term G = log10(2u+/u0) of
// the first ionisation, atomic weight W, first ionisation potential chi (eV) and
// abundance eps by number relative to hydrogen. Row 0 is hydrogen (only W used).
struct ElectronDonor {
  float saha_term;
  float atomic_weight;
  float ionisation_potential;
  float abundance;
};

inline constexpr int NDONOR = 10;
inline constexpr int DONOR_CARBON = 2;
inline constexpr int DONOR_MAGNESIUM = 5;
inline constexpr int DONOR_SILICON = 7;

// H, He, C, O, Na, Mg, Al, Si, S, Fe. The abundances are fixed; the
// abundance-enhancement file does not change them.
inline constexpr std::array<ElectronDonor, NDONOR> ELECTRON_DONORS = {{
    {0.0f, 1.008f, 13.595f, 1.0f},
    {0.602f, 4.003f, 24.581f, 0.063f},
    {0.11f, 12.0f, 11.256f, 0.00042f},
    {-0.004f, 15.999f, 13.614f, 0.00069f},
    {-0.01f, 22.991f, 5.138f, 1.9e-6f},
    {0.6f, 24.312f, 7.644f, 4e-5f},
    {-0.47f, 26.982f, 5.984f, 3.3e-6f},
    {0.08f, 28.086f, 8.149f, 4.5e-5f},
    {0.0f, 32.064f, 10.357f, 1.6e-5f},
    {0.491f, 55.847f, 7.83f, 3.2e-5f},
}};

// The gas at one depth, with the intermediate quantities of the hydrogen
// equilibrium that are worth looking at.
struct GasStateDetail {
  float mean_mass_per_nucleus;  // mu, in hydrogen-atom masses per hydrogen nucleus
  float donor_electrons;        // s, free electrons from the donors per hydrogen nucleus
  float neutral_fraction;       // x = p(H)/P_H
  float molecule_fraction;      // y = p(H2)/P_H
  float electron_fraction;      // Z = Pe/P_H
  float neutral_hydrogen_density;  // N(H I), cm^-3
  float proton_density;            // N(H+), cm^-3
  float hydrogen_nuclei_density;   // nh, cm^-3
  std::array<float, NHLEVEL> hydrogen_level_population;  // cm^-3, n = 1..5
  float neutral_carbon_density;   // cm^-3
  float neutral_magnesium_per_h;  // per neutral H atom
  float neutral_silicon_per_h;    // per neutral H atom
  float mass_density;             // g cm^-3
};

// Gas state of hydrogen and the donors at temperature T (K) and electron
// pressure Pe (dyn cm^-2), solved in closed form (no iteration, no clamping).
GasStateDetail compute_gas_state_detail(float temperature, float electron_pressure);

}  // namespace tavek
