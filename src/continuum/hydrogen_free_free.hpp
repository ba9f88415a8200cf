#pragma once
// Free-free absorption of electrons in the field of protons, H+ + e + h nu ->
// H+ + e, in LTE: the coefficient (cm^-1, stimulated emission included)
//   alpha = 3.6919e8 g_ff(gamma^2, u) T^{-1/2} nu^{-3} n_e n(H II) (1 - e^{-u}),
// the Kramers (1923) cross-section with the thermally averaged free-free Gaunt
// factor of van Hoof, Williams, Volk et al. (2014, MNRAS 444, 420), read
// bilinearly in log10 gamma^2 = log10(Ry / kT) and log10 u = log10(h nu / kT)
// from their published grid (tools/generate_continuum_tables.py keeps log10
// gamma^2 = -2..3, log10 u = -4..2.4). Z = 1.
// Valid where the grid is: T from 158 K to 1.6e7 K and h nu / kT from 1e-4 to
// 251, i.e. lambda T from 5.7e5 to 1.4e12 A K (at 5000 K: 115 A to 2.9e8 A);
// NaN outside.
#include "continuum/continuum_validity.hpp"

namespace tavek {

inline constexpr ContinuumValidity HYDROGEN_FREE_FREE_VALIDITY{912.0f, 1.0e6f, 1000.0f, 1.0e5f};

// The thermally averaged Gaunt factor at T (K) and lambda (A).
float hydrogen_free_free_gaunt(float T, float lambda);

// The coefficient (cm^-1) of electron and proton densities n_e, n_hii (cm^-3), in parts: of the
// layer alone (the scaled densities, sqrt T, log10 gamma^2, formed once per model), of the
// wavelength alone (nu^3, once per line), and their combination per depth and line with the
// Gaunt factor read there and the stimulated-emission factor.
struct HydrogenFreeFreeLayer {
  float densities = 0.0f;   // (n_e 3.6919e-22) (n_hii 1e-15)
  float sqrt_t = 0.0f;      // T^{1/2}
  float log_gamma2 = 0.0f;  // log10(Ry / kT)
};
HydrogenFreeFreeLayer hydrogen_free_free_layer(float T, float n_e, float n_hii);
float hydrogen_free_free_nu3(float lambda);  // (nu / 1e15 Hz)^3
float hydrogen_free_free_of(const HydrogenFreeFreeLayer& layer, float T, float nu3, float lambda, float stimulated);

}  // namespace tavek
