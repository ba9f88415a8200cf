// The program's exponential, power and logarithm functions against the C
// library's double (or long double) versions: largest error in units of the last
// place of the result, over every float of each function's non-trivial domain
// when TAVEK_EXHAUSTIVE is set in the environment (a few minutes per function in
// an optimised build), else over every 1021st float. The largest error found is
// printed.
#include "numeric/elementary_functions.hpp"
#include "numeric/gamma_function.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

namespace tavek::elementary {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Only the presence of the variable counts, so even an empty value or "0" selects every float. The
// sampling stride is odd, so successive samples differ in their lowest mantissa bits instead of
// repeating one pattern.
std::uint32_t float_stride() { return std::getenv("TAVEK_EXHAUSTIVE") ? 1u : 1021u; }

// |f - reference| in units of the last place of a float next to the reference.
double ulp_error(float f, long double reference) {
  const float nearest = static_cast<float>(reference);
  // A NaN is matched only by a NaN. A mismatch counts as an infinite error, which then fails any
  // finite limit.
  if (std::isnan(reference)) return std::isnan(f) ? 0.0 : INF;
  // A reference too large for a float rounds to infinity here, and then only an infinity of the
  // same sign is accepted.
  if (std::isinf(f) || std::isinf(nearest)) return f == nearest ? 0.0 : INF;
  const long double a = std::fabs(reference);
  // Below 2^-126 floats are subnormal and evenly spaced by 2^-149; above it the spacing is
  // 2^(exponent - 23). For a reference of 10 the exponent is 3 and one unit is 2^-20.
  const long double ulp =
      a < 0x1p-126L ? 0x1p-149L : std::ldexp(1.0L, std::ilogb(static_cast<double>(a)) - 23);
  return static_cast<double>(std::fabs(static_cast<long double>(f) - reference) / ulp);
}

struct Worst {
  double error = 0.0;
  float argument = 0.0f;
  // The strict comparison keeps the first argument that reached the largest error.
  void take(double e, float x) {
    if (e > error) error = e, argument = x;
  }
};

// Every stride-th float from lo to hi (both of one sign, |lo| <= |hi|).
template <class Check>
void for_floats(float lo, float hi, std::uint32_t stride, const Check& check) {
  // Within one sign, the bit patterns taken as integers rise with the magnitude of the float, so
  // counting through them visits neighbouring floats in order. This is why both ends must share a
  // sign and lo must be the one nearer zero.
  const std::uint32_t a = std::bit_cast<std::uint32_t>(lo), b = std::bit_cast<std::uint32_t>(hi);
  // The counter has 64 bits so that adding the stride cannot wrap round when b is near the top of
  // the 32-bit range. The end hi itself is visited only if the stride lands on it.
  for (std::uint64_t i = a; i <= b; i += stride) check(std::bit_cast<float>(static_cast<std::uint32_t>(i)));
}

void report(const char* name, const char* range, const Worst& w) {
  std::printf("%-12s %-34s largest error %.6f ulp at %.9g\n", name, range, w.error, w.argument);
}

TEST(ElementaryFunctions, ExpAndExp10WithinOneUlpOverTheirDomains) {
  // Beyond each range the result is 0 or infinity (SpecialValues).
  struct Case {
    const char* name;
    float (*own)(float);
    double (*reference)(double);
    float lowest, highest;
  };
  // Each range runs a little past the point where the float result overflows or vanishes: exp
  // overflows near 88.7 and rounds to 0 below about -103.97, exp10 near 38.5 and -45.2. The switch
  // to infinity or 0 is therefore tested too.
  const Case cases[] = {
      {"exp", [](float x) { return exp(x); }, [](double x) { return std::exp(x); }, -104.0f, 89.0f},
      {"exp10", [](float x) { return exp10(x); }, [](double x) { return std::pow(10.0, x); }, -46.0f, 39.0f},
  };
  for (const Case& c : cases) {
    Worst w;
    const auto check = [&](float x) { w.take(ulp_error(c.own(x), c.reference(static_cast<double>(x))), x); };
    for_floats(0.0f, c.highest, float_stride(), check);
    // The negative half needs its own pass and must start at -0.0f, whose bit pattern begins the
    // negative floats; 0.0f would have the wrong sign bit.
    for_floats(-0.0f, c.lowest, float_stride(), check);
    char range[40];
    std::snprintf(range, sizeof range, "[%g, %g]", c.lowest, c.highest);
    report(c.name, range, w);
    EXPECT_LT(w.error, 1.0) << c.name << " at " << w.argument;
  }
}

TEST(ElementaryFunctions, Log10WithinOneUlpOverAllPositiveFloats) {
  Worst w;
  // The bit patterns from 1 to that of the largest finite float, so subnormal arguments are
  // included.
  for_floats(std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), float_stride(),
             [&](float x) { w.take(ulp_error(log10(x), std::log10(static_cast<double>(x))), x); });
  report("log10", "(0, 3.4e38]", w);
  EXPECT_LT(w.error, 1.0) << "at " << w.argument;
}

TEST(ElementaryFunctions, PowWithinOneUlp) {
  // The expected widths (mA) to the power 0.85, every float of their range; then
  // random pairs whose power lies in the float range.
  Worst w;
  for_floats(1e-3f, 1e6f, float_stride() == 1 ? 1 : 61, [&](float x) {
    // The reference takes the float 0.85f widened to double, not the double 0.85, so that the
    // rounding of the exponent is not charged to pow.
    w.take(ulp_error(pow(x, 0.85f), std::pow(static_cast<double>(x), static_cast<double>(0.85f))), x);
  });
  report("pow(x, 0.85)", "[1e-3, 1e6]", w);
  EXPECT_LT(w.error, 1.0) << "at " << w.argument;

  Worst pairs;
  float worst_y = 0.0f;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> log2_x(-149.0f, 128.0f), y_scale(-1.0f, 1.0f);
  const int samples = float_stride() == 1 ? 100000000 : 200000;
  for (int i = 0; i < samples; ++i) {
    // Drawing the logarithm uniformly gives every binary order of magnitude the same share of
    // samples, which drawing x itself would not.
    const float x = std::exp2(log2_x(rng));
    if (x == 0.0f || std::isinf(x)) continue;
    // Keeps |y log2 x| within 150: for x = 1024 the logarithm is 10 and y lies in [-15, 15].
    // Powers beyond 2^128 or far below 2^-149 do occur, and there the result must be infinity or
    // next to 0.
    const float y = y_scale(rng) * 150.0f / std::fabs(std::log2(x));
    const double e = ulp_error(pow(x, y), std::pow(static_cast<long double>(x), static_cast<long double>(y)));
    // Must come before take, which raises pairs.error to e and would make this comparison false.
    if (e > pairs.error) worst_y = y;
    pairs.take(e, x);
  }
  std::printf("%-12s %-34s largest error %.6f ulp at x = %.9g, y = %.9g\n", "pow(x, y)",
              "x > 0, |y log2 x| <= 150", pairs.error, pairs.argument, worst_y);
  EXPECT_LT(pairs.error, 1.0) << "at " << pairs.argument << ", " << worst_y;
}

TEST(ElementaryFunctions, WideLogAndNarrowExpKeepDoublePrecision) {
  // log_wide: error in units of the last place of a double; exp_narrow: of a float.
  double worst_log = 0.0;
  float worst_log_x = 0.0f;
  for_floats(std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), float_stride() * 16,
             [&](float x) {
               // The error is measured in units of a double, so the reference is taken in long
               // double; a double reference could itself be off by a share of the error being
               // measured.
               const long double exact = std::log(static_cast<long double>(x));
               const double got = log_wide(x);
               const long double ulp = std::ldexp(1.0L, std::ilogb(static_cast<double>(exact)) - 52);
               const double e = exact == 0.0L ? (got == 0.0 ? 0.0 : INF)
                                              : static_cast<double>(std::fabs(got - exact) / ulp);
               if (e > worst_log) worst_log = e, worst_log_x = x;
             });
  std::printf("%-12s %-34s largest error %.6f double ulp at %.9g\n", "log_wide", "(0, 3.4e38]", worst_log,
              worst_log_x);
  EXPECT_LT(worst_log, 4.0) << "at " << worst_log_x;

  Worst w;
  // Worst keeps its argument as a float, so the exact double is held separately for the printed
  // line and the failure message.
  double worst_p = 0.0;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> p_range(-104.0, 89.0);
  const int samples = float_stride() == 1 ? 100000000 : 200000;
  for (int i = 0; i < samples; ++i) {
    const double p = p_range(rng);
    const double e = ulp_error(exp_narrow(p), std::exp(static_cast<long double>(p)));
    if (e > w.error) worst_p = p;
    w.take(e, static_cast<float>(p));
  }
  std::printf("%-12s %-34s largest error %.6f ulp at %.17g\n", "exp_narrow", "[-104, 89]", w.error, worst_p);
  EXPECT_LT(w.error, 1.0) << "at " << worst_p;
}

// exp_double and log_double against the C library's long double, in units of the last place of
// a double, on random arguments over their domains (and the ends of it).
TEST(ElementaryFunctions, DoubleExpAndLogWithinTwoUlp) {
  // The double counterpart of ulp_error: spacing 2^-1074 for subnormal results below 2^-1022, else
  // 2^(exponent - 52). An exact result of 0 must be met exactly.
  const auto double_ulp_error = [](double got, long double exact) {
    if (exact == 0.0L) return got == 0.0 ? 0.0 : static_cast<double>(INF);
    const long double a = std::fabs(exact);
    const long double ulp = a < 0x1p-1022L ? 0x1p-1074L : std::ldexp(1.0L, std::ilogb(static_cast<double>(a)) - 52);
    return static_cast<double>(std::fabs(got - exact) / ulp);
  };
  std::mt19937_64 rng(17);
  const int samples = float_stride() == 1 ? 100000000 : 400000;
  double worst_exp = 0.0, worst_exp_x = 0.0, worst_log = 0.0, worst_log_x = 0.0;
  // Both ends stay just inside the range of finite nonzero results: exp overflows a double near
  // 709.78, and at -745 it is still the smallest subnormal.
  std::uniform_real_distribution<double> exp_range(-745.0, 709.7);
  std::uniform_real_distribution<double> log_exponent(-1074.0, 1023.9);
  for (int i = 0; i < samples; ++i) {
    const double x = exp_range(rng);
    const double e = double_ulp_error(exp_double(x), std::exp(static_cast<long double>(x)));
    if (e > worst_exp) worst_exp = e, worst_exp_x = x;
    // y runs from the smallest subnormal, 2^-1074, to just under the overflow limit 2^1024, evenly
    // in its exponent.
    const double y = std::exp2(log_exponent(rng));
    const double l = double_ulp_error(log_double(y), std::log(static_cast<long double>(y)));
    if (l > worst_log) worst_log = l, worst_log_x = y;
  }
  std::printf("%-12s %-34s largest error %.6f double ulp at %.17g\n", "exp_double", "[-745, 709.7]", worst_exp, worst_exp_x);
  std::printf("%-12s %-34s largest error %.6f double ulp at %.17g\n", "log_double", "(0, 1.8e308]", worst_log, worst_log_x);
  EXPECT_LT(worst_exp, 2.0) << "at " << worst_exp_x;
  EXPECT_LT(worst_log, 2.0) << "at " << worst_log_x;
  EXPECT_EQ(exp_double(0.0), 1.0);
  EXPECT_EQ(log_double(1.0), 0.0);
  EXPECT_EQ(exp_double(1000.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(exp_double(-1000.0), 0.0);
  EXPECT_EQ(log_double(0.0), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(log_double(-1.0)));
  EXPECT_TRUE(std::isnan(exp_double(std::numeric_limits<double>::quiet_NaN())));
  // exp(-745) is about 2.8e-324, more than half of the smallest subnormal 4.9e-324, so it rounds
  // up to that and not to 0.
  EXPECT_GT(exp_double(-745.0), 0.0);  // the smallest subnormal
}

TEST(ElementaryFunctions, SpecialValues) {
  const float max = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    const char* what;
    float got, expected;
  };
  // The cases near underflow sit on either side of half the smallest subnormal, 7.0e-46:
  // exp(-103.9) is about 7.5e-46 and rounds up to tiny, while exp(-104) is about 6.8e-46 and
  // rounds to 0.
  const Case cases[] = {
      {"exp(0)", exp(0.0f), 1.0f},           {"exp(-0)", exp(-0.0f), 1.0f},
      {"exp(inf)", exp(INF), INF},           {"exp(-inf)", exp(-INF), 0.0f},
      {"exp(89)", exp(89.0f), INF},          {"exp(-104)", exp(-104.0f), 0.0f},
      {"exp(max)", exp(max), INF},           {"exp(-max)", exp(-max), 0.0f},
      {"exp(-103.9)", exp(-103.9f), tiny},   {"exp10(0)", exp10(0.0f), 1.0f},
      {"exp10(1)", exp10(1.0f), 10.0f},      {"exp10(10)", exp10(10.0f), 1e10f},
      {"exp10(-1)", exp10(-1.0f), 0.1f},     {"exp10(38.6)", exp10(38.6f), INF},
      {"exp10(-46)", exp10(-46.0f), 0.0f},   {"exp10(-45)", exp10(-45.0f), tiny},
      {"log10(1)", log10(1.0f), 0.0f},       {"log10(10)", log10(10.0f), 1.0f},
      {"log10(1e10)", log10(1e10f), 10.0f},  {"log10(0)", log10(0.0f), -INF},
      {"log10(-0)", log10(-0.0f), -INF},     {"log10(inf)", log10(INF), INF},
      {"log10(tiny)", log10(tiny), static_cast<float>(std::log10(static_cast<double>(tiny)))},
      {"pow(x, 0)", pow(3.0f, 0.0f), 1.0f},  {"pow(0, 0)", pow(0.0f, 0.0f), 1.0f},
      {"pow(0, 2)", pow(0.0f, 2.0f), 0.0f},  {"pow(0, -2)", pow(0.0f, -2.0f), INF},
      {"pow(inf, 0.85)", pow(INF, 0.85f), INF}, {"pow(inf, -1)", pow(INF, -1.0f), 0.0f},
      {"pow(2, 10)", pow(2.0f, 10.0f), 1024.0f}, {"pow(10, -3)", pow(10.0f, -3.0f), 0.001f},
      {"pow(4, 0.5)", pow(4.0f, 0.5f), 2.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // Stops at 10 because 10^10 = 2^10 * 5^10 and 5^10 = 9765625 fits the 24 bits of a float; 10^11
  // does not, so its logarithm would no longer be that of an exact power.
  for (int k = 0; k <= 10; ++k) {
    const float power = static_cast<float>(std::pow(10.0, k));
    EXPECT_EQ(exp10(static_cast<float>(k)), power) << k;
    EXPECT_EQ(log10(power), static_cast<float>(k)) << k;
  }
  // Kept apart from the table because NaN never compares equal, even to itself. A negative base
  // gives NaN even for a whole exponent: pow(-8, 2) is not 64 here, unlike in the C library.
  const float nans[] = {exp(NAN_F), exp10(NAN_F), log10(NAN_F), log10(-1.0f), log10(-INF),
                        pow(NAN_F, 2.0f), pow(2.0f, NAN_F), pow(-8.0f, 2.0f)};
  for (float v : nans) EXPECT_TRUE(std::isnan(v));
}

}  // namespace
}  // namespace tavek::elementary

namespace tavek {
namespace {

// The double-precision functions of the modern broadening against the C library's, over the
// arguments they meet (and beyond): agreement to a few ulp, so that they only make the bits
// platform-independent.
TEST(DoubleFunctions, PowerGammaAndCosineAgreeWithTheCLibrary) {
  // x grows by a constant factor, so each decade gets a similar number of points, and the
  // tolerance scales with the result.
  for (double x = 1e-3; x < 1e8; x *= 1.37)
    for (double y : {0.3, 0.4, 0.6, 1.0 / 6.0, 0.5, 0.8, 1.0})
      EXPECT_NEAR(elementary::pow_double(x, y), std::pow(x, y), 4e-15 * std::pow(x, y)) << x << "^" << y;
  EXPECT_EQ(elementary::pow_double(0.0, 0.4), 0.0);
  EXPECT_EQ(elementary::pow_double(2.0, 0.0), 1.0);
  for (double v = -12.0; v < 12.0; v += 0.0137)
    EXPECT_NEAR(elementary::exp10_double(v), std::pow(10.0, v), 8e-15 * std::pow(10.0, v)) << v;
  for (double x = 1.5; x <= 20.0; x += 0.0173)
    EXPECT_NEAR(numeric::gamma_function(x), std::tgamma(x), 2e-13 * std::tgamma(x)) << x;
  // Arguments outside the supported range, here 0 and 21, must give NaN and not an inaccurate
  // number.
  EXPECT_TRUE(std::isnan(numeric::gamma_function(0.0)));
  EXPECT_TRUE(std::isnan(numeric::gamma_function(21.0)));
  // The tolerance is absolute because the cosine passes through 0, where a relative one would
  // shrink to nothing; 3e-16 is little more than the spacing of doubles just above 1.
  for (double x = -200.0; x < 200.0; x += 0.00731) EXPECT_NEAR(elementary::cos_double(x), std::cos(x), 3e-16) << x;
  EXPECT_EQ(elementary::cos_double(0.0), 1.0);
  // So large an argument is refused with NaN; callers must keep theirs small.
  EXPECT_TRUE(std::isnan(elementary::cos_double(2e5)));
}

}  // namespace
}  // namespace tavek
