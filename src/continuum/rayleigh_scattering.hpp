#pragma once
// Rayleigh scattering by ground-state neutral hydrogen, molecular hydrogen and
// neutral helium: cross-sections per particle (cm^2) and their sum as a
// scattering coefficient (cm^-1). Scattering, coherent; no stimulated emission.
//
// Sources (lambda in A):
//   H I:  Dalgarno (1962, Geophys. Corp. America report GCA 62-28), as given by
//         Gray, "The Observation and Analysis of Stellar Photospheres" (chapter 8):
//         sigma = 5.799e-13/lambda^4 + 1.422e-6/lambda^6 + 2.784/lambda^8. A
//         series in 1/lambda^2 that converges far from Lyman alpha (1216 A): used
//         for lambda >= 1300 A. From 1300 to 25000 A it agrees within 0.12 % with
//         the fit of Colgan et al. (2016, ApJ 817, 116): sigma_T (20.24 E^4 +
//         239.2 E^6 + 2256 E^8), E the photon energy in Hartree.
//   H2:   Dalgarno & Williams (1962, ApJ 136, 690): sigma = 8.14e-13/lambda^4
//         + 1.28e-6/lambda^6 + 1.61/lambda^8, valid for lambda >= 1300 A
//         (longward of the Lyman and Werner bands).
//   He I: the dispersion formula of Dalgarno as used by Kurucz (1970, SAO
//         Special Report 309): sigma = 5.484e-14/lambda^4 [1 + (2.44e5 +
//         5.94e10 / (lambda^2 - 2.90e5)) / lambda^2]^2, valid for lambda >= 600
//         A (the resonance at 538 A, sqrt(2.90e5)).
// No temperature enters; the validity below states the temperatures at which the
// particles exist in numbers (neutral atoms, molecules).
#include "continuum/continuum_validity.hpp"

namespace tavek {

inline constexpr ContinuumValidity RAYLEIGH_VALIDITY{1300.0f, 1.0e6f, 0.0f, 1.0e5f};

float rayleigh_hydrogen_cross_section(float lambda);  // cm^2 per ground-state H I atom
float rayleigh_h2_cross_section(float lambda);        // cm^2 per H2 molecule
float rayleigh_helium_cross_section(float lambda);    // cm^2 per ground-state He I atom

// The three cross-sections of one wavelength (formed once per line), and from them the scattering
// coefficient (cm^-1) of n_hi_ground H I atoms in the ground state, n_h2 molecules and
// n_hei_ground He I atoms in the ground state (cm^-3), summed in that order.
struct RayleighCrossSections {
  float hydrogen = 0.0f, h2 = 0.0f, helium = 0.0f;  // cm^2
};
RayleighCrossSections rayleigh_cross_sections(float lambda);
float rayleigh_scattering_of(const RayleighCrossSections& sigma, float n_hi_ground, float n_h2, float n_hei_ground);

}  // namespace tavek
