#pragma once
// The emergent flux of one optical-depth scale for the modern physics: the formal solution of the
// transfer equation of a plane-parallel atmosphere in LTE,
//   F = integral from 0 to infinity of S(tau) E2(tau) dtau      (= 2 H, the Eddington flux;
// Mihalas 1978, Stellar Atmospheres, 2nd ed., ch. 2), in the unit of the node quadrature of
// equivalent_width.hpp (a depth-independent S gives S/2): erg s^-1 cm^-2 A^-1 sr^-1, with S the
// Planck function at the depth points. S is the node quadrature's: linear in ln tau between the
// depth points, constant above the first and below the last. For that S the integral is exact:
// integrated by parts (dE3/dtau = -E2), F = S(0)/2 + integral of (dS/du) E3 du over u = ln tau,
// and with G(x) = integral from 0 to x of (1/2 - E3(t)) dt/t (numeric/exponential_integral.hpp)
//   F = S_0 / 2 + sum over the intervals i of (S_i+1 - S_i) M_i,
//   M_i = 1/2 - (G(tau_i+1) - G(tau_i)) / (ln tau_i+1 - ln tau_i), the mean of E3 over the
//         interval in ln tau (E3(tau_i) where the two depths coincide).
// Summed from the surface, the terms fall off inwards with E3 and hardly cancel (the equal form
// S_last / 2 - sum (S_i+1 - S_i) (1/2 - M_i) loses as many digits as the deepest source function
// exceeds the flux).
// F is a smooth function of the optical depths: a line's width changes smoothly with its
// strength, where a fixed set of quadrature nodes gives it a kink whenever a node crosses a depth
// point (tests/driver/test_curve_of_growth_steps.cpp).
// Validity: LTE (the source function is the Planck function), no scattering term, plane-parallel
// layers, positive optical depths. The M_i in double precision (a difference of G between close
// depths), the sum in float, in depth order.
#include "model/model_atmosphere.hpp"
#include "run_sizes.hpp"

namespace tavek {

// The flux F of the first `ntb` >= 1 depths of `tau` (positive) with the source function
// `planck` at the same depths.
float linear_source_flux(const DepthArray& tau, int ntb, const DepthArray& planck);

}  // namespace tavek
