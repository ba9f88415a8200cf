#pragma once
#include <array>

#include "continuum/continuous_opacity.hpp"
#include "continuum/hminus.hpp"
#include "continuum/hydrogen.hpp"
#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"
#include "run_sizes.hpp"

namespace tavek {

// Everything of the continuous opacity at one depth that depends on the depth
// alone (its temperature and gas state), each value formed by exactly the
// floating-point operations the four sources use, so that reading it from here
// gives the same bits as forming it at every call.
struct ContinuumDepth {
  // Gas state and electron pressure at the depth.
  float neutral_hydrogen = 0.0f;        // n1 + ... + n5, summed in that order, cm^-3
  float electron_pressure = 0.0f;       // dyn cm^-2
  float neutral_carbon_density = 0.0f;  // cm^-3
  float neutral_silicon_per_h = 0.0f;
  float neutral_magnesium_per_h = 0.0f;
  float mass_density = 0.0f;            // g cm^-3

  // Neutral hydrogen, u = 157786.45 / T.
  float h_u = 0.0f;
  float h_stimulated_scale = 0.0f;                // 4.799275e-11 / T, s
  std::array<float, HLEVEL_MAX> h_level_boltzmann{};  // [n-1]: exp(u / n^2)
  float h_high_levels = 0.0f;                     // exp(u / 100) - 1
  float h_q_unity = 0.0f;                         // ((exp(u / 100) - 1) + 1) / 2 / u, for g_ff = 1
  float h_ground_boltzmann = 0.0f;                // exp(-u)
  FreeFreeGauntCoefficients h_free_free{};

  // Negative hydrogen ion, theta = 5040 / T.
  float theta = 0.0f;
  HminusFreeFreeCoefficients hminus_free_free{};
  float hminus_saha = 0.0f;  // 0.4158 theta^{5/2} e^{1.737 theta}

  // Neutral carbon: the two band terms with a Boltzmann factor.
  float carbon_middle_band = 0.0f;  // 4.86e8 / exp(1.18 / kT)
  float carbon_lowest_band = 0.0f;  // 8.98e7 / exp(2.56 / kT)

  // Neutral silicon and magnesium, kT = 0.43429 / theta in eV. Level terms whose
  // value depends on the temperature alone are kept whole; the two with a
  // frequency factor keep their Boltzmann divisor, the two quasi-continuum
  // below-edge forms their kT prefactor.
  float kt = 0.0f;
  float si_term_1683 = 0.0f;            // 0.444 / exp(0.78 / kT)
  float si_boltzmann_1988 = 0.0f;       // exp(1.91 / kT)
  float mg_boltzmann_2519 = 0.0f;       // exp(2.71 / kT)
  float mg_term_3752 = 0.0f;            // 0.065 / exp(4.33 / kT)
  float si_term_3878 = 0.0f;            // 0.974 kT / exp(5 / kT)
  float si_quasi_continuum_scale = 0.0f;  // 0.493 kT
  float mg_term_4996 = 0.0f;            // 1.9 kT / exp(5.24 / kT)
  float mg_quasi_continuum_scale = 0.0f;  // 0.962 kT
  float si_term_4996 = 0.0f;            // 0.069 / exp(5.7 / kT)
  float mg_term_6988 = 0.0f;            // 0.09 / exp(5.9 / kT)
};

// The depth-only part of the continuum at every depth of a model (index 0 =
// surface point); a run forms it once, after its gas state.
struct ContinuumDepthFactors {
  std::array<ContinuumDepth, NDEPTH> depth{};
};

ContinuumDepthFactors compute_continuum_depth_factors(const ModelAtmosphere& model, const GasState& gas);

// The continuous absorption coefficient per unit mass, cm^2 g^-1, at depth d and
// wavelength lambda (A): bit for bit what compute_continuous_opacity gives for
// the model and gas state the factors were formed from, with the same use of
// the frequency caches.
float continuous_opacity_at(const ContinuumDepthFactors& factors, int d, float wavelength_angstrom,
                            ContinuumCaches& caches);

}  // namespace tavek
