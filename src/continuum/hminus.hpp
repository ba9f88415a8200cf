#pragma once

namespace tavek {

// Frequency-only quantities of the last frequency seen by compute_hminus_absorption.
// A fresh cache (nu_last = 0) makes the first call recompute; a hit never changes a result.
struct HminusCache {
  float nu_last = 0.0f;      // Hz
  float h_nu = 0.0f;         // nu * 9.5224e-15, so that h nu / kT = h_nu * theta
  float lambda_k = 0.0f;     // wavelength in units of 1000 A
  float x = 0.0f;            // 16.419 - lambda_k, distance below the detachment threshold
  bool bound_free = false;   // photon energy above the 0.754 eV detachment threshold
  float sigma = 0.0f;        // bound-free cross-section, 1e-17 cm^2 (valid if bound_free)
};

// Free-free absorption of the negative hydrogen ion, same units as below, at
// theta = 5040/T and wavelength lambda_k in units of 1000 A: quadratic in
// wavelength with coefficients quadratic in theta. Negative above about 54000 K.
float compute_hminus_free_free(float theta, float lambda_k);

// Absorption of the negative hydrogen ion per neutral hydrogen atom and per unit
// electron pressure, in 1e-26 cm^2 / (dyn cm^-2), at temperature T (K) and
// frequency nu (Hz). Bound-free: a quartic fit of the photo-detachment
// cross-section in wavelength (a second fit in the distance to threshold above
// 14200 A, vanishing at 16419 A), times the Saha factor 0.4158 theta^{5/2}
// e^{1.737 theta} of the ion (binding energy 0.754 eV) and the stimulated-emission
// factor. Free-free: quadratic in wavelength with coefficients quadratic in
// theta = 5040/T. Fitted to photospheric temperatures; unclamped, so the
// free-free part turns negative above about 54000 K.
float compute_hminus_absorption(float T, float nu, HminusCache& cache);

}  // namespace tavek
