#pragma once
// Free-free absorption of the negative helium ion, He + e + h nu -> He + e: the
// coefficient (cm^-1, stimulated emission included)
//   alpha = (a T + b + c / T) n_e n(He I, ground),
//   a = 3.397e-46 + (-5.216e-31 + 7.039e-15 / nu) / nu,
//   b = -4.116e-42 + (1.067e-26 + 8.135e-11 / nu) / nu,
//   c = 5.081e-37 + (-8.724e-23 - 5.659e-8 / nu) / nu   (nu in Hz, cgs).
// Source: the fit printed by Kurucz (1970, SAO Special Report 309, the He-
// free-free opacity), made by Carbon, Gingerich & Latham (1969) to the
// He- free-free cross-sections of John (1968); the later close-coupling values
// of John (1994, MNRAS 269, 871) are not used here. Kurucz records no range;
// the range exposed below is where the fit's terms stay positive and the
// process matters (cool, dense photospheres): 3000-1e5 A, 2500-25000 K.
#include "continuum/continuum_validity.hpp"

namespace tavek {

inline constexpr ContinuumValidity HEMINUS_FREE_FREE_VALIDITY{3000.0f, 1.0e5f, 2500.0f, 25000.0f};

// n_e: electron density, n_hei_ground: He I atoms in the ground state (cm^-3).
float heminus_free_free(float T, float n_e, float n_hei_ground, float lambda);

// The same in parts: a, b, c of the wavelength (per line, in the units above), combined per depth
// and line bit for bit as heminus_free_free: (a T + b + c / T) in 1e-41 cm^5 (the coefficient
// per electron and per atom) times the densities.
struct HeminusFreeFreeWavelength {
  float a = 0.0f, b = 0.0f, c = 0.0f;
};
HeminusFreeFreeWavelength heminus_free_free_wavelength(float lambda);
float heminus_free_free_of(const HeminusFreeFreeWavelength& w, float T, float n_e, float n_hei_ground);

}  // namespace tavek
