#pragma once
// Bound-free absorption of the neutral metals that donate most electrons and
// absorb most in the near ultraviolet: C I, Mg I, Al I, Si I, Ca I and Fe I, in
// LTE. For each a list of its lowest terms; each term is populated by the
// Boltzmann law, n_i = n_atom g_i e^{-E_i/kT} / U (U the partition function the
// caller gives), and absorbs with the hydrogenic cross-section of an electron of
// effective principal quantum number n* = (Ry / (chi - E_i))^{1/2} bound to a
// unit charge:
//   sigma_i = 1.0447e-26 lambda^3 / n*^5 cm^2 (lambda in A), 0 beyond the edge
//   lambda_i = 12398.42 / (chi - E_i) A,
// Gaunt factor 1 (Kramers 1923, with the effective quantum number of the
// quantum-defect method as in Peach 1967, Mem. RAS 71, 1, at its zeroth order).
// The coefficient is sum_i n_i sigma_i (1 - e^{-h nu/kT}) (cm^-1).
// Term energies (J-weighted means of the levels, eV) and weights g = (2S+1)(2L+1)
// from the NIST Atomic Spectra Database (Kramida, Ralchenko, Reader et al.);
// ionisation energies from the same.
//
// This is an approximation: the true cross-sections of the ground
// configurations differ from the hydrogenic value by factors of a few (and carry
// autoionisation resonances, notably Fe I and Si I; Opacity Project, Bautista
// 1997 for Fe I), but those edges lie shortward of 2100 A for all six atoms. In
// 3000-25000 A the absorbing terms are excited ones (Mg I 3p 1P, 4s, 3d; Ca I
// 4p, 3d, 5s; Si I 4s; Al I 4s, 3d, 4p; C I 3s, 3p), where the hydrogenic form
// is nearer the truth (its accuracy there is not established here). Valid 3000-25000 A,
// 2500-25000 K (where the neutral atom exists in numbers); for wavelengths below
// 3000 A replace this with tabulated Opacity Project cross-sections. The Fe I
// terms listed reach 3.33 eV only, so its edges lie shortward of 2711 A and Fe I
// adds nothing in 3000-25000 A here: its higher terms (to about 6 eV) are still
// to be listed.
#include "continuum/continuum_validity.hpp"

namespace tavek {

inline constexpr ContinuumValidity METAL_BOUND_FREE_VALIDITY{3000.0f, 25000.0f, 2500.0f, 25000.0f};

enum class MetalAbsorber { CarbonI, MagnesiumI, AluminiumI, SiliconI, CalciumI, IronI };
inline constexpr int METAL_ABSORBERS = 6;

// The name of the absorber ("C I", "Mg I", ...).
const char* metal_absorber_name(MetalAbsorber absorber);

// n_atom: all atoms of the neutral (cm^-3), u_atom: its partition function at T.
float metal_bound_free(MetalAbsorber absorber, float T, float n_atom, float u_atom, float lambda);

// The same in two parts, one of the temperature alone (each term's g e^{-E/kT}) and one of the
// wavelength alone (each term's cross-section, 0 beyond its edge), so that a run forms each once
// (per depth, per line); metal_bound_free is their combination, bit for bit.
inline constexpr int METAL_MAX_TERMS = 10;
struct MetalTerms {
  float value[METAL_MAX_TERMS] = {};
};
MetalTerms metal_bound_free_temperature(MetalAbsorber absorber, float T);
MetalTerms metal_bound_free_wavelength(MetalAbsorber absorber, float lambda);
// The coefficient (cm^-1) from the two parts and the stimulated-emission factor.
float metal_bound_free_of(const MetalTerms& temperature, const MetalTerms& wavelength, float n_atom, float u_atom,
                          float stimulated);

}  // namespace tavek
