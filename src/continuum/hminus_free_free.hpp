#pragma once
// Free-free absorption of the negative hydrogen ion, H + e + h nu -> H + e: the
// absorption per ground-state H I atom and unit electron pressure,
// kappa (cm^4 dyn^-1 = cm^2 per (dyn cm^-2)), and the coefficient
// kappa n(H I, n=1) P_e with P_e = n_e k T (cm^-1). Stimulated emission is
// included in kappa.
// Source: the close-coupling calculation of Bell & Berrington (1987, J. Phys. B
// 20, 801), as fitted by Gray, "The Observation and Analysis of Stellar
// Photospheres" (3rd ed., chapter 8):
//   log10 kappa = -26 + f0 + f1 log10 theta + f2 (log10 theta)^2,  theta = 5040/T,
//   f0 = -2.2763 - 1.6850 x + 0.76661 x^2 - 0.053346 x^3,
//   f1 = 15.2827 - 9.2846 x + 1.99381 x^2 - 0.142631 x^3,
//   f2 = -197.789 + 190.266 x - 67.9775 x^2 + 10.6913 x^3 - 0.625151 x^4,
//   x = log10 lambda (A).
// Valid for 1823 A <= lambda <= 151890 A and 1400 K <= T <= 10080 K (theta 0.5 to
// 3.6), the range of the table fitted. Outside that temperature range theta is
// held at the nearer end (the fit is a quadratic in log theta and is not
// extrapolated); above 10080 K the H- free-free is a small part of the total.
#include "continuum/continuum_validity.hpp"

namespace tavek {

inline constexpr ContinuumValidity HMINUS_FREE_FREE_VALIDITY{1823.0f, 151890.0f, 1400.0f, 10080.0f};

// kappa (cm^4 dyn^-1) per ground-state H I atom and unit electron pressure.
float hminus_free_free_per_pressure(float T, float lambda);

// n_e: electron density, n_hi_ground: H I atoms in the ground state (cm^-3).
// Returns cm^-1.
float hminus_free_free(float T, float n_e, float n_hi_ground, float lambda);

// hminus_free_free_per_pressure in two parts, the fit's polynomials in log10 lambda (per line)
// and log10 theta (per depth), combined per depth and line bit for bit as it combines them.
struct HminusFreeFreeWavelength {
  float f0 = 0.0f, f1 = 0.0f, f2 = 0.0f;
};
HminusFreeFreeWavelength hminus_free_free_wavelength(float lambda);
float hminus_free_free_log_theta(float T);  // log10 theta, theta clamped to the fit's 0.5-3.6
float hminus_free_free_per_pressure_of(const HminusFreeFreeWavelength& w, float log_theta);
// hminus_free_free from the absorption per unit pressure and the electron pressure n_e k T.
float hminus_electron_pressure(float n_e, float T);
float hminus_free_free_of(float per_pressure, float electron_pressure, float n_hi_ground);

}  // namespace tavek
