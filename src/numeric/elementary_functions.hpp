#pragma once
// The program's own exponential, power and logarithm functions, so that every
// platform computes the same bits: the C libraries of different systems give
// results that differ in the last bit, and a width near a print step then prints
// differently. Everything here is made of IEEE 754 additions, subtractions,
// multiplications, divisions and bit operations, which every conforming machine
// rounds identically (the build contracts no multiply-add, -ffp-contract=off).
// The float functions take and return single precision and work internally in
// double precision, rounding once at the end, so their error is the rounding to
// float plus a few 1e-14 relative: at most 0.50001 ulp over every float (exp,
// exp10, log10, pow(x, 0.85)), 0.5006 ulp for pow with large exponents
// (tests/numeric).
//
//   exp(x)      e^x               float, whole float domain (0 below -103.97, inf above 88.72)
//   exp10(x)    10^x              float, whole float domain (0 below -45.15, inf above 38.53)
//   log10(x)    log10 x           float, x >= 0 (subnormals included; -inf at 0, NaN below)
//   pow(x, y)   x^y               float, x >= 0 (NaN for x < 0)
//   log_wide(x) ln x              of a float, to double precision (for sums that cancel)
//   log_table_wide(x) ln x        of a positive float, to about 1e-14 relative by the float
//                                 functions' table (for the modern flux's differences of ln tau)
//   exp_narrow(p) e^p             of a double, rounded once to float
//   exp_double(x), log_double(x)  e^x and ln x in double precision, within 2 ulp (for the
//                                 modern gas's chemical equilibrium, whose densities span fifty
//                                 orders of magnitude)
//   pow_double(x, y), exp10_double(x), log10_double(x)
//                                 x^y, 10^x and log10 x in double precision from those two
//                                 (for the damping constants of the modern broadening)
//   cos_double(x)                 cos x in double precision for |x| <= 1e5 (for the Voigt
//                                 function's complex exponential at large damping)
//
// Arguments met by the physics (the sixteen models, T 2909-81302 K, over the
// whole 3400-10000 A window of the shared line library at 2 km/s): exp -152.8 to
// +54.3 (Boltzmann, stimulated-emission and continuum edge factors, the Planck
// function); exp10 -72.8 to +41.3 (log gf, abundances, the models' log tau5000
// and log Ne, and Saha ratios, whose overflow to infinity above 38.5 the
// ionisation balance handles); log10 7.8e-34 to 7.7e+29 (optical depths,
// partition-function ratios, temperatures); pow(x, 0.85) for expected widths x
// of 100 to 1.53e+5 mA; log_wide 2908.9 to 81302.3 K; exp_narrow -80.6 to +66.4
// (partition-function polynomials). Line lists can carry any excitation
// potential or log gf, so each function is made and tested for its whole domain.
//
// Scheme (Cody & Waite 1980, Software Manual for the Elementary Functions,
// Prentice-Hall, ch. 6-7; Muller 2016, Elementary Functions: Algorithms and
// Implementation, 3rd ed., Birkhauser, ch. 11):
// - 2^t (Tang 1989, Table-driven implementation of the exponential function in
//   IEEE floating-point arithmetic, ACM TOMS 15, 144): 64 t = n + r with n the
//   nearest integer (found by the round-to-nearest addition of 1.5 * 2^52, which
//   leaves n in the low bits) and |r| <= 1/2 exact; n = 64 k + j gives
//   2^t = 2^k 2^(j/64) 2^(r/64), 2^k placed in the exponent field, 2^(j/64) from
//   a table of doubles (exp2_table.hpp, by tools/generate_elementary_tables.py),
//   2^(r/64) by its Taylor polynomial of degree 4 in r ln 2 / 64, whose
//   truncation error is below (ln 2 / 128)^5 / 5! = 4e-14 relative. e^x = 2^(x / ln 2),
//   10^x = 2^(x log2 10), x^y = 2^(y log2 x), 64 t formed by one product in
//   double (relative error 2^-52, so |t| <= 160 costs at most 4e-14 relative
//   in the result).
// - ln x: x = 2^k m with m in [sqrt(1/2), sqrt(2)) taken from the bits (a
//   subnormal x first scaled by 2^23). For the float functions (Tang 1990,
//   Table-driven implementation of the logarithm function in IEEE floating-point
//   arithmetic, ACM TOMS 16, 378): the top five bits of m select c ~ 1/m and
//   -ln c from a table (log_table.hpp, tools/generate_elementary_tables.py), and
//   ln m = -ln c + ln(1 + r), r = m c - 1, |r| < 0.0157, by the Taylor polynomial
//   of degree 6 (truncation below 3.3e-14 relative). For log_wide: ln m =
//   2 atanh s = 2 (s + s^3/3 + ... + s^21/21), s = (m - 1)/(m + 1), |s| <= 0.1716,
//   truncation below s^22/23 = 6e-19 relative. ln x = k ln 2 + ln m.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/exp2_table.hpp"
#include "numeric/log_table.hpp"

namespace tavek::elementary {

namespace detail {

inline constexpr double LN2 = 0.6931471805599453;          // ln 2
inline constexpr double LOG10_E = 0.4342944819032518;      // log10 e
inline constexpr double STEPS_PER_E = 92.33248261689366;   // 64 / ln 2: table steps per unit of ln
inline constexpr double STEPS_PER_DECADE = 212.60339807279118;  // 64 log2 10
inline constexpr double ROUNDING_SHIFTER = 0x1.8p52;       // 1.5 * 2^52: x + it - it rounds x to an integer
inline constexpr double STEP_LIMIT = 160.0 * 64.0;         // 2^160 overflows float, 2^-160 underflows it

// 2^(u/64) rounded once to float; NaN stays NaN, |u| beyond 64 * 160 gives inf or 0.
inline float exp2_steps_to_float(double u) {
  if (!(u > -STEP_LIMIT && u < STEP_LIMIT)) {  // far beyond the float range, or NaN
    if (u != u) return static_cast<float>(u);
    return u > 0.0 ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  const double shifted = u + ROUNDING_SHIFTER;
  const double n = shifted - ROUNDING_SHIFTER;  // nearest integer to u
  const double r = u - n;                       // exact, |r| <= 1/2
  // The low bits of `shifted` hold n = 64 k + j (two's complement, |n| <= 10240);
  // 2^k 2^(j/64) is the table entry with k added to its exponent (k in [-160, 160]).
  const auto n_bits = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted));
  const std::uint32_t j = n_bits & ((1u << EXP2_TABLE_BITS) - 1u);
  const auto k = static_cast<std::int32_t>(n_bits) >> EXP2_TABLE_BITS;
  const double scale = std::bit_cast<double>(std::bit_cast<std::uint64_t>(EXP2_TABLE[j]) +
                                             (static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) << 52));
  // 2^(r/64) = sum (r ln2 / 64)^i / i!, i = 0..4, in two halves (shorter chains).
  const double r2 = r * r;
  const double low = 1.0 + 0.010830424696249145 * r;
  const double high = (5.86490495505617e-05 + 2.1173137155464776e-07 * r) + 5.732851688640402e-10 * r2;
  return static_cast<float>(scale * (low + high * r2));
}

// x = 2^k m of a positive finite float (normal or subnormal), m in [sqrt(1/2),
// sqrt(2)); `offset` carries m's position in that range in its mantissa bits.
struct ReducedArgument {
  int k;
  double m;
  std::uint32_t offset;
};

inline ReducedArgument reduce_argument(float x) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  int k = 0;
  if (bits < 0x00800000u) {  // subnormal: scale into the normal range (exact)
    bits = std::bit_cast<std::uint32_t>(x * 0x1p23f);
    k = -23;
  }
  // Offset by the bits of sqrt(1/2), the exponent field counts k and the
  // mantissa with sqrt(1/2)'s exponent gives m in [sqrt(1/2), sqrt(2)).
  constexpr std::uint32_t SQRT_HALF_BITS = 0x3f3504f3u;
  const std::uint32_t offset = bits - SQRT_HALF_BITS;
  k += static_cast<std::int32_t>(offset) >> 23;
  return {k, std::bit_cast<float>(bits - (offset & 0xff800000u)), offset};
}

// ln x for a positive finite float, to about 1e-15 relative: ln x = k ln 2 - ln c
// + ln(1 + r) with r = m c - 1 from the table (the product rounded once, the
// subtraction exact), |r| < 0.0157, and ln(1 + r) by its Taylor polynomial of
// degree 6 (truncation below r^7/7 = 3.3e-14 relative).
inline double log_positive(float x) {
  const ReducedArgument a = reduce_argument(x);
  const LogTableEntry& e = LOG_TABLE[(a.offset >> (23 - LOG_TABLE_BITS)) & ((1u << LOG_TABLE_BITS) - 1u)];
  const double r = a.m * e.reciprocal - 1.0;
  const double r2 = r * r;
  double q = -0.16666666666666666;
  q = q * r + 0.2;
  q = q * r - 0.25;
  q = q * r + 0.3333333333333333;
  q = q * r - 0.5;
  return (static_cast<double>(a.k) * LN2 + e.log_of_inverse) + (r + r2 * q);
}

// ln x for a positive finite float to double precision: ln m = 2 atanh s with
// s = (m - 1)/(m + 1).
inline double log_positive_wide(float x) {
  const ReducedArgument a = reduce_argument(x);
  const double f = a.m - 1.0;  // exact
  const double s = f / (2.0 + f);
  const double z = s * s;
  // atanh(s) / s - 1 = z/3 + z^2/5 + ... + z^10/21
  double q = 0.047619047619047616;
  q = q * z + 0.05263157894736842;
  q = q * z + 0.058823529411764705;
  q = q * z + 0.06666666666666667;
  q = q * z + 0.07692307692307693;
  q = q * z + 0.09090909090909091;
  q = q * z + 0.1111111111111111;
  q = q * z + 0.14285714285714285;
  q = q * z + 0.2;
  q = q * z + 0.3333333333333333;
  q = q * z;
  const double log_m = 2.0 * s + 2.0 * s * q;
  return static_cast<double>(a.k) * LN2 + log_m;
}

}  // namespace detail

// e^x.
inline float exp(float x) { return detail::exp2_steps_to_float(static_cast<double>(x) * detail::STEPS_PER_E); }

// 10^x.
inline float exp10(float x) { return detail::exp2_steps_to_float(static_cast<double>(x) * detail::STEPS_PER_DECADE); }

// log10 x: -inf at 0, NaN for negative x and NaN, inf at inf.
inline float log10(float x) {
  if (x > 0.0f && x < std::numeric_limits<float>::infinity())
    return static_cast<float>(detail::log_positive(x) * detail::LOG10_E);
  if (x == 0.0f) return -std::numeric_limits<float>::infinity();
  if (x > 0.0f) return x;
  return std::numeric_limits<float>::quiet_NaN();
}

// x^y for x >= 0 (NaN for negative x): x^0 = 1, 0^y = 0 for y > 0 and inf for y < 0.
inline float pow(float x, float y) {
  if (y == 0.0f) return 1.0f;
  if (x > 0.0f && x < std::numeric_limits<float>::infinity()) {
    const double steps = detail::log_positive(x) * detail::STEPS_PER_E;  // 64 log2 x
    return detail::exp2_steps_to_float(static_cast<double>(y) * steps);
  }
  if (x == 0.0f) return y > 0.0f ? 0.0f : std::numeric_limits<float>::infinity();
  if (x > 0.0f) return y > 0.0f ? x : 0.0f;  // x = inf
  return std::numeric_limits<float>::quiet_NaN();
}

// ln x of a positive finite float, to double precision (a few units in the last
// place of a double).
inline double log_wide(float x) { return detail::log_positive_wide(x); }

// ln x of a positive finite float in double precision, by the table of log10 (ln m within 3.3e-14
// relative): a table and a polynomial of degree 6 where log_wide takes a division and one of degree 10.
inline double log_table_wide(float x) { return detail::log_positive(x); }

// e^p of a double, rounded once to float.
inline float exp_narrow(double p) { return detail::exp2_steps_to_float(p * detail::STEPS_PER_E); }

// Doubles would be narrowed silently: every caller states its precision.
double exp(double) = delete;
double exp10(double) = delete;
double log10(double) = delete;
double pow(double, double) = delete;

namespace detail {
// ln 2 in two parts (Cody & Waite 1980, Software Manual for the Elementary Functions): the high
// part has its 32 low bits zero, so k * LN2_HIGH is exact for every |k| below 2^20.
inline constexpr double LN2_HIGH = 6.93147180369123816490e-01;
inline constexpr double LN2_LOW = 1.90821492927058770002e-10;
inline constexpr double INVERSE_LN2 = 1.4426950408889634;
inline constexpr double SQRT_HALF = 0.70710678118654752440;
inline constexpr double inverse_factorial(int n) {
  double f = 1.0;
  for (int k = 2; k <= n; ++k) f *= k;
  return 1.0 / f;
}
// 2/n for n = 0..21 (the odd n of ln's series), formed at compile time by the same division.
inline constexpr std::array<double, 22> TWO_OVER_ODD = [] {
  std::array<double, 22> t{};
  for (int n = 1; n < 22; ++n) t[static_cast<std::size_t>(n)] = 2.0 / n;
  return t;
}();
// 1/n! for n = 0..23, formed at compile time by the same operations.
inline constexpr std::array<double, 24> INVERSE_FACTORIALS = [] {
  std::array<double, 24> t{};
  for (int n = 0; n < 24; ++n) t[static_cast<std::size_t>(n)] = inverse_factorial(n);
  return t;
}();
}  // namespace detail

// e^x: x = k ln 2 + r with |r| <= ln2 / 2, e^r by its Taylor series to r^13 (the rest is below
// 1e-18 relative), times 2^k (exact, or rounded once into the subnormals).
inline constexpr double LN10 = 2.302585092994046;  // ln 10
inline double exp_double(double x) {
  if (x != x) return x;
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.1332191019412) return 0.0;
  const double k = (x * detail::INVERSE_LN2 + detail::ROUNDING_SHIFTER) - detail::ROUNDING_SHIFTER;
  const double r = (x - k * detail::LN2_HIGH) - k * detail::LN2_LOW;
  double p = detail::INVERSE_FACTORIALS[13];
  for (int n = 12; n >= 0; --n) p = p * r + detail::INVERSE_FACTORIALS[static_cast<std::size_t>(n)];
  // p 2^k: by a multiplication by 2^k made from its bits where the result is a normal number
  // (exact, as ldexp), else by ldexp, which rounds once into the subnormals.
  const int e = static_cast<int>(k);
  if (e >= -1020 && e <= 1020) return p * std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
  return std::ldexp(p, e);
}

// ln x: x = (1 + f) 2^e with sqrt(1/2) <= 1 + f < sqrt(2) (f exact), and with s = f / (2 + f),
// ln(1 + f) = 2 atanh(s) = f - (f^2/2 - s (f^2/2 + R)), R = 2s^2/3 + 2s^4/5 + ... + 2s^20/21
// (|s| <= 0.1716: the rest is below 1e-19); the leading f is exact, so the rounding of the small
// terms hardly shows (the arrangement of Sun's fdlibm). ln x = e ln 2 + ln(1 + f). NaN below 0,
// -inf at 0, inf at inf.
inline double log_double(double x) {
  if (x != x || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (x == std::numeric_limits<double>::infinity()) return x;
  int e = 0;
  double m = std::frexp(x, &e);  // exact: 0.5 <= m < 1
  if (m < detail::SQRT_HALF) {
    m = m * 2.0;
    e = e - 1;
  }
  const double f = m - 1.0;  // exact
  const double s = f / (2.0 + f);
  const double z = s * s;
  double r = detail::TWO_OVER_ODD[21];
  for (int n = 19; n >= 3; n -= 2) r = r * z + detail::TWO_OVER_ODD[static_cast<std::size_t>(n)];
  r = r * z;
  const double half_f_squared = 0.5 * f * f;
  const double k = e;
  return k * detail::LN2_HIGH + ((f - (half_f_squared - s * (half_f_squared + r))) + k * detail::LN2_LOW);
}

// x^y = e^(y ln x) for x >= 0 (0 at x = 0 for y > 0, 1 for y = 0, NaN below 0): a few ulp times
// 1 + |y ln x| relative.
inline double pow_double(double x, double y) {
  if (y == 0.0) return 1.0;
  if (x == 0.0) return y > 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  return exp_double(y * log_double(x));
}

inline double exp10_double(double x) { return exp_double(x * LN10); }

inline double log10_double(double x) { return log_double(x) * detail::LOG10_E; }

// cos x: x = k pi/2 + r, |r| <= pi/4 (about), with pi/2 in three parts of 33, 33 and 53 bits
// (Cody & Waite 1980, ch. 8; the split of Sun's fdlibm), whose products by k are exact for
// |k| < 2^20; then cos r or sin r by the quadrant, each by its Taylor series to r^22 or r^23 (the
// rest is below 1e-20 relative). Within a few ulp; NaN for |x| > 1e5.
inline double cos_double(double x) {
  if (!(x <= 1e5 && x >= -1e5)) return std::numeric_limits<double>::quiet_NaN();
  constexpr double TWO_OVER_PI = 0.63661977236758134308;
  constexpr double PIO2_1 = 0x1.921fb544p+0;
  constexpr double PIO2_2 = 0x1.0b4611a6p-34;
  constexpr double PIO2_3 = 0x1.3198a2ep-69;
  const double k = (x * TWO_OVER_PI + detail::ROUNDING_SHIFTER) - detail::ROUNDING_SHIFTER;
  const double r = ((x - k * PIO2_1) - k * PIO2_2) - k * PIO2_3;
  const double r2 = r * r;
  double c = detail::INVERSE_FACTORIALS[22];   // cos r = sum (-1)^n r^2n / (2n)!
  double sn = detail::INVERSE_FACTORIALS[23];  // sin r / r = sum (-1)^n r^2n / (2n+1)!
  for (int n = 10; n >= 0; --n) {
    c = detail::INVERSE_FACTORIALS[static_cast<std::size_t>(2 * n)] - r2 * c;
    sn = detail::INVERSE_FACTORIALS[static_cast<std::size_t>(2 * n + 1)] - r2 * sn;
  }
  switch (static_cast<long long>(k) & 3) {
    case 0: return c;
    case 1: return -(r * sn);
    case 2: return -c;
    default: return r * sn;
  }
}

}  // namespace tavek::elementary
