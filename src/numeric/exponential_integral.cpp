// G(x) = integral from 0 to x of (1/2 - E3(t)) dt / t and 1/2 - E3(x), from the power series of
// E3 (exponential_integral.hpp; Abramowitz & Stegun 1964, 5.1.12), tabulated in ln x.
#include "numeric/exponential_integral.hpp"

#include <array>
#include <cmath>

#include "numeric/elementary_functions.hpp"

namespace tavek::numeric {

namespace {

constexpr double PSI_3 = 0.9227843350984671;  // 1 + 1/2 - Euler's constant
constexpr int MAX_TERMS = 200;                // at x = 16 the terms fall below 1e-17 from k = 75 on

// The table: G and g at ln x = TABLE_START + k STEP, k = 0 .. TABLE_POINTS - 1, from x = 1/32
// (below, the series needs at most 10 terms) to x = 15.93 (above, G grows as (1/2) ln x).
constexpr double STEP = 1.0 / 64.0;
constexpr double TABLE_START = -3.4657359027997265;  // ln(1/32)
constexpr int TABLE_POINTS = 400;
constexpr double TABLE_END = TABLE_START + (TABLE_POINTS - 1) * STEP;  // ln 15.93
constexpr double SERIES_END = 0.03125;                                  // 1/32

E3LogIntegral series(double x, double ln_x) {
  const double x2 = x * x;
  double power = x2 / 2.0;  // x^k / k!, from k = 2
  double sum_value = 0.0, sum_slope = 0.0;
  double sign = 1.0;  // of (-x)^k at k = 2
  for (int k = 3; k <= MAX_TERMS; ++k) {
    power = power * x / k;
    sign = -sign;
    const double slope_term = power / (k - 2);
    sum_slope = sum_slope + sign * slope_term;
    sum_value = sum_value + sign * slope_term / k;
    if (slope_term < 1e-17) break;
  }
  const double value = (x - (PSI_3 + 0.5) * x2 / 4.0 + x2 / 4.0 * ln_x) + sum_value;
  const double slope = (x - x2 / 2.0 * (PSI_3 - ln_x)) + sum_slope;
  return {value, slope};
}

// Below 1/32: the series to k = 10 (the next term is below 1e-17 of x), its coefficients
// 1 / ((k-2) k!) (of g) and 1 / (k (k-2) k!) (of G) ahead, by Horner's rule.
constexpr int SHORT_TERMS = 10;
struct ShortCoefficients {
  std::array<double, SHORT_TERMS + 1> slope{}, value{};
};
constexpr ShortCoefficients short_coefficients() {
  ShortCoefficients c;
  double factorial = 2.0;
  for (int k = 3; k <= SHORT_TERMS; ++k) {
    factorial = factorial * k;
    c.slope[static_cast<std::size_t>(k)] = 1.0 / ((k - 2) * factorial);
    c.value[static_cast<std::size_t>(k)] = 1.0 / (k * (k - 2) * factorial);
  }
  return c;
}
constexpr ShortCoefficients SHORT = short_coefficients();

E3LogIntegral short_series(double x, double ln_x) {
  // The sums over k = 3 .. 10 of (-x)^k times the coefficients: (-x)^3 times polynomials in -x.
  const double y = -x;
  double slope_sum = SHORT.slope[SHORT_TERMS], value_sum = SHORT.value[SHORT_TERMS];
  for (int k = SHORT_TERMS - 1; k >= 3; --k) {
    slope_sum = slope_sum * y + SHORT.slope[static_cast<std::size_t>(k)];
    value_sum = value_sum * y + SHORT.value[static_cast<std::size_t>(k)];
  }
  const double x2 = x * x, cube = y * x2;
  const double value = (x - (PSI_3 + 0.5) * x2 / 4.0 + x2 / 4.0 * ln_x) + cube * value_sum;
  const double slope = (x - x2 / 2.0 * (PSI_3 - ln_x)) + cube * slope_sum;
  return {value, slope};
}

struct Table {
  std::array<double, TABLE_POINTS> value, slope;
};

const Table& table() {
  static const Table t = [] {
    Table made{};
    for (int k = 0; k < TABLE_POINTS; ++k) {
      const double u = TABLE_START + k * STEP;
      const E3LogIntegral e = series(elementary::exp_double(u), u);
      made.value[static_cast<std::size_t>(k)] = e.value;
      made.slope[static_cast<std::size_t>(k)] = e.slope;
    }
    return made;
  }();
  return t;
}

// Cubic Hermite interpolation in u = ln x between two entries of the table, from their values
// and their derivatives in u (the slopes g): G and g continuous everywhere.
E3LogIntegral interpolated(double u) {
  const Table& t = table();
  const double position = (u - TABLE_START) / STEP;
  int k = static_cast<int>(position);
  if (k > TABLE_POINTS - 2) k = TABLE_POINTS - 2;
  const double s = position - k;
  const auto i = static_cast<std::size_t>(k);
  const double g0 = t.value[i], g1 = t.value[i + 1];
  const double d0 = t.slope[i] * STEP, d1 = t.slope[i + 1] * STEP;
  const double r = 1.0 - s;
  const double value = (g0 * (1.0 + 2.0 * s) * r * r + d0 * s * r * r) + (g1 * s * s * (3.0 - 2.0 * s) - d1 * s * s * r);
  const double slope = ((g1 - g0) * 6.0 * s * r + d0 * r * (1.0 - 3.0 * s) + d1 * s * (3.0 * s - 2.0)) / STEP;
  return {value, slope};
}

}  // namespace

E3LogIntegral e3_log_integral(double x, double ln_x) {
  if (!(x > 0.0)) return {0.0, 0.0};
  if (x <= SERIES_END) return short_series(x, ln_x);
  if (ln_x < TABLE_END) return interpolated(ln_x);
  static const double at_end = table().value[TABLE_POINTS - 1];
  return {at_end + 0.5 * (ln_x - TABLE_END), 0.5};
}

}  // namespace tavek::numeric
