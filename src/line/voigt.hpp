#pragma once
#include <array>

namespace tavek {

inline constexpr int NVOIGT_FINE = 41;  // v = 0.0 (0.1) 4.0
inline constexpr int NVOIGT_H1 = 81;    // v = 0.0 (0.1) 4.0, then 4.2 (0.2) 12.0

// Coefficient functions of the expansion H(a, v) = H0(v) + a H1(v) + a^2 H2(v) of
// the Voigt function in powers of the damping parameter (Harris 1948), tabulated
// to 4-7 decimals. H1 index j <= 40 is v = j/10; index 40 + k is v = 4.0 + 0.2 k.
struct VoigtTables {
  std::array<float, NVOIGT_FINE> h0;  // exp(-v^2)
  std::array<float, NVOIGT_H1> h1;    // -(2/sqrt(pi)) (1 - 2 v D(v)), D = Dawson's integral
  std::array<float, NVOIGT_FINE> h2;  // (1 - 2 v^2) exp(-v^2)
};

extern const VoigtTables VOIGT_TABLES;

// Damping parameters from which the expansion gives way to Humlicek's approximation. Radiation
// damping alone stays below 0.06 (1.118e16/lambda^2 at 3400 A on the slowest Doppler width
// of the program's elements); the expansion, whose next term is of order a^3, holds there to
// 1e-3 of H(0, 0).
inline constexpr float VOIGT_EXPANSION_LIMIT = 0.1f;

// Voigt function H(a, v) for damping parameter 0 <= a < VOIGT_EXPANSION_LIMIT and
// dimensionless offset v >= 0 (in Doppler widths), normalised to H(0, 0) = 1. Below v = 4
// the three-term expansion is interpolated linearly in v; from 4 to 12 only the damping term
// a H1 on the 0.2 grid; beyond 12 the asymptotic Lorentz wing a (0.56419 + 0.846 / v^2) / v^2.
float evaluate_voigt(float a, float v);

// The same for any a >= 0 (collisional broadening), from Humlicek's W4 (voigt.cpp).
float evaluate_voigt_strong_damping(float a, float v);

// The shape the screens of weak lines rely on (line/weak_line_screen.hpp, assumption 2: a line's
// opacity at any offset is bounded by its value nearer the centre, and at the centre by the
// centre factor): for every damping parameter a, H(a, v) is non-increasing in v >= 0 and
// H(a, 0) <= 1.
//   - evaluate_voigt, 0 <= a < VOIGT_EXPANSION_LIMIT (radiation damping alone, and collisional
//     broadening where weak): exactly, in float. No step in v raises it (the interpolated
//     expansion falls on every table interval, and at the switches at v = 4 and 12), and
//     H(a, 0) = 1 - 1.12838 a + a^2 <= 1.
//   - evaluate_voigt_strong_damping, a >= VOIGT_EXPANSION_LIMIT (collisional broadening; at most
//     about 1.3 for the library's lines on the built-in models, whose lists give no van der
//     Waals constants; tested to 100): non-increasing except at the joins of Humlicek's regions,
//     each within 1e-4 of H, where it may rise by as much (at most 1.005e-4 of its value, at
//     a = 0.419, v = 3.05), far inside the screens' safety factors; H(a, 0) <= H(0.1, 0) = 0.8965.
// Tested on a fine grid of a and v (tests/line/test_voigt.cpp, VoigtShape).

}  // namespace tavek
