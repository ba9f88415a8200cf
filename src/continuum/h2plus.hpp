#pragma once
// Absorption by the hydrogen molecular ion, bound-free and free-free together
// (H2+ + h nu -> H + H+ and H + H+ + h nu -> H + H+, 1s sigma_g -> 2p sigma_u),
// in LTE: the coefficient (cm^-1, stimulated emission included)
//   alpha = n(H I, ground) n(H II) e^{F(nu) - E_s(nu)/kT} (1 - e^{-h nu/kT}),
//   F  = -3.0233e3 + 3.7797e2 L - 1.82496e1 L^2 + 3.9207e-1 L^3 - 3.1672e-3 L^4,
//        L = ln(nu / Hz),
//   E_s = -7.342e-3 - 2.409 f + 1.028 f^2 - 0.4230 f^3 + 0.1224 f^4 - 0.01351 f^5 (eV),
//        f = nu / 1e15 Hz,
// which folds the H2+ dissociation equilibrium into the cross-section per H-H+
// pair. Source: the fit of Kurucz (1970, SAO Special Report 309) to the
// cross-sections of Bates (1952, MNRAS 112, 40). Zero shortward of the Lyman limit (nu > 3.28805e15 Hz) as in that
// fit. Exposed range: 912-25000 A (the fit's frequency range is not recorded
// beyond the Lyman limit; longward of 25000 A H2+ is negligible), 3000-25000 K.
// The polynomial F is evaluated re-expanded about L0 = ln 1e15 (exact in double
// at compile time), so that float evaluation does not lose the four digits the
// original form cancels.
#include "continuum/continuum_validity.hpp"

namespace tavek {

inline constexpr ContinuumValidity H2PLUS_VALIDITY{912.0f, 25000.0f, 3000.0f, 25000.0f};

// n_hi_ground: H I atoms in the ground state, n_hii: protons (cm^-3).
float h2plus_absorption(float T, float n_hi_ground, float n_hii, float lambda);

// The same in parts: F(nu) and E_s(nu) of the wavelength (per line; `absorbs` false shortward of
// the Lyman limit), combined per depth and line bit for bit as h2plus_absorption.
struct H2plusWavelength {
  bool absorbs = false;
  float f = 0.0f;   // F(nu)
  float es = 0.0f;  // E_s(nu), eV
};
H2plusWavelength h2plus_wavelength(float lambda);
float h2plus_absorption_of(const H2plusWavelength& w, float T, float n_hi_ground, float n_hii, float stimulated);

}  // namespace tavek
