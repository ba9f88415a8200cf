#pragma once
// An integral of the third exponential integral E3(x) = integral from 1 to infinity of
// e^(-x t) t^-3 dt (dimensionless), for the flux of the modern physics (line/flux_formal_solution.hpp),
// which integrates E3 over intervals of ln tau:
//   G(x) = integral from 0 to x of (1/2 - E3(t)) dt / t,   x >= 0,
// and its derivative in ln x, g(x) = x dG/dx = 1/2 - E3(x). Both increase: G from 0 (G(x) = x
// for small x) as (1/2) ln x + 0.539 for large x, g from 0 to 1/2.
//
// By the power series of E3 (Abramowitz & Stegun 1964, Handbook of Mathematical Functions,
// 5.1.12) integrated term by term,
//   G(x) = x - (psi(3) + 1/2) x^2 / 4 + (x^2 / 4) ln x + sum over k >= 3 of (-x)^k / (k (k-2) k!),
//   g(x) = x - (x^2 / 2) (psi(3) - ln x) + sum over k >= 3 of (-x)^k / ((k-2) k!),
// psi(3) = 3/2 - Euler's constant, summed in double precision until the terms fall below 1e-17:
// directly up to x = 1/32 (10 terms), and from 1/32 to 15.93 through a table of G and g in steps
// of 1/64 in ln x (made by the series at the first call), read by cubic Hermite interpolation in
// ln x: G and g continuous, the error of G below 1e-10 (of g, 1e-8), and a few multiplications where the series
// at x = 16 takes 75 terms. Beyond 15.93, G(x) = G(15.93) + (1/2) ln(x / 15.93) and g = 1/2,
// which leave out the integral of E3(t)/t beyond, below 4e-10. Against 40-digit values: within
// 1e-14 relative below 1/32, 1e-10 up to 15.93 and 4e-10 beyond (tests/numeric).
namespace tavek::numeric {

struct E3LogIntegral {
  double value;  // G(x)
  double slope;  // g(x) = 1/2 - E3(x)
};

// At x >= 0 with ln_x = ln x (the caller's, to double precision; unused at x = 0).
E3LogIntegral e3_log_integral(double x, double ln_x);

}  // namespace tavek::numeric
