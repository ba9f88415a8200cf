#pragma once
// Bound-free absorption (photo-detachment) of the negative hydrogen ion,
// H- + h nu -> H + e: the cross-section per ion (cm^2) and the absorption
// coefficient n(H-) sigma (1 - e^{-h nu / kT}) (cm^-1, stimulated emission
// included, LTE).
// Source: the R-matrix cross-sections of McLaughlin, Stancil, Sadeghpour &
// Forrey (2017, J. Phys. B 50, 114001), tabulated against photon energy; kept
// from the 0.7543 eV threshold (16437 A) to 13.6 eV (912 A) by
// tools/generate_continuum_tables.py, read linearly in energy. Zero longward of
// the threshold. The cross-section does not depend on temperature; the
// stimulated-emission factor does (any T > 0).
#include "continuum/continuum_validity.hpp"

namespace tavek {

inline constexpr ContinuumValidity HMINUS_BOUND_FREE_VALIDITY{912.0f, 1.0e6f, 0.0f, 1.0e5f};

// Photo-detachment cross-section (cm^2) at wavelength lambda (A): 0 beyond the
// threshold, NaN shortward of 912 A.
float hminus_bound_free_cross_section(float lambda);

// n_hminus: density of H- ions (cm^-3); T in K; lambda in A. Returns cm^-1.
float hminus_bound_free(float T, float n_hminus, float lambda);
// The same from the cross-section and the stimulated-emission factor formed apart (per line,
// per depth and line).
float hminus_bound_free_of(float n_hminus, float cross_section, float stimulated);

}  // namespace tavek
