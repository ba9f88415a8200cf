#pragma once
// Bound-free absorption of neutral hydrogen from all its levels, H(n) + h nu ->
// H+ + e, in LTE: the absorption coefficient (cm^-1, stimulated emission
// included) of n_hi H I atoms (cm^-3) whose levels are populated by the
// Boltzmann law, n_n = n_hi (2 n^2 / U) e^{-chi (1 - 1/n^2) / kT}, U the
// partition function of H I given by the caller.
//
// Cross-section of level n (cm^2 per atom): the hydrogenic (Kramers 1923) value
// times the bound-free Gaunt factor,
//   sigma_n = 1.0447e-26 g_bf lambda^3 / n^5 (lambda in A, 0 beyond the edge
//   lambda_n = n^2 / R_H),
// with the first-order asymptotic Gaunt factor of Menzel & Pekeris (1935, MNRAS
// 96, 77) in the form given by Gray, "The Observation and Analysis of Stellar
// Photospheres" (chapter 8): g_bf = 1 - 0.3456 (lambda R)^{-1/3} (lambda R / n^2
// - 1/2), R = 1.0967758e-3 A^-1 (the first term of the asymptotic expansion
// in (lambda R)^{-1/3}; it tends to 1 for large n).
// Levels n = 1..8 are summed one by one; the levels above, whose edges lie
// longward of 58000 A and crowd toward the series limit, are summed as an
// integral over the quasi-continuum with g_bf = 1 (Unsold's treatment, Gray
// chapter 8): sum_{n>8} 2/n^3 e^{-chi(1-1/n^2)/kT} -> (kT/chi) [e^{-chi(1-x_8)/kT}
// - e^{-chi/kT}], x_8 = 1/8.5^2, or the photon's own edge x = h nu/chi where that is
// smaller. No lowering of the ionisation limit (level dissolution) is applied.
// Valid from 912 A to 50000 A at every temperature where H I is in LTE (within
// 2 % there of the explicit sum over levels 1..400 at 10000 K; longward, where
// the integral replaces levels whose own edges are near, 6 % at 70000 A) (the
// quasi-continuum sum assumes the levels above n = 8 are populated up to the
// series limit, an overestimate where pressure dissolves the highest levels).
#include "continuum/continuum_validity.hpp"

namespace tavek {

inline constexpr ContinuumValidity HYDROGEN_BOUND_FREE_VALIDITY{912.0f, 50000.0f, 1000.0f, 1.0e5f};

// Cross-section (cm^2) of level n at lambda (A), Gaunt factor included; 0
// beyond the level's edge.
float hydrogen_bound_free_cross_section(int n, float lambda);

// T in K, n_hi: all H I (cm^-3), u_hi: its partition function, lambda in A.
float hydrogen_bound_free(float T, float n_hi, float u_hi, float lambda);

// The same in two parts, one of the temperature alone and one of the wavelength alone, so that
// a run forms each once (per depth, per line) and combines them per depth and line;
// hydrogen_bound_free is their combination, bit for bit.
inline constexpr int HYDROGEN_EXPLICIT_LEVELS = 8;
struct HydrogenBoundFreeTemperature {
  float level[HYDROGEN_EXPLICIT_LEVELS] = {};  // 2 n^2 e^{-chi (1 - 1/n^2)/kT}
  float chi_kt = 0.0f;                         // chi / kT
  float exp_chi = 0.0f;                        // e^{-chi/kT}
  float quasi_top = 0.0f;                      // the quasi-continuum's integral up to x_8
};
struct HydrogenBoundFreeWavelength {
  float sigma[HYDROGEN_EXPLICIT_LEVELS] = {};  // cm^2, 0 beyond each edge
  float kramers = 0.0f;                        // 1.0447e-26 lambda^3, cm^2
  float x_edge = 0.0f;                         // the photon's edge 1 / (lambda R)
  bool edge_above_top = false;                 // x_edge < x_8: the integral ends at the edge
};
HydrogenBoundFreeTemperature hydrogen_bound_free_temperature(float T);
HydrogenBoundFreeWavelength hydrogen_bound_free_wavelength(float lambda);
// The coefficient (cm^-1) from the two parts and the stimulated-emission factor.
float hydrogen_bound_free_of(const HydrogenBoundFreeTemperature& t, const HydrogenBoundFreeWavelength& w, float n_hi,
                             float u_hi, float stimulated);

// The ground-state population n_hi 2 / u_hi (cm^-3), as the other modern sources
// take it.
inline float hydrogen_ground_population(float n_hi, float u_hi) { return (2.0f * n_hi) / u_hi; }

}  // namespace tavek
