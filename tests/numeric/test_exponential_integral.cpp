// G(x) = integral from 0 to x of (1/2 - E3(t)) dt / t and g(x) = 1/2 - E3(x) against values of
// 40-digit arithmetic (mpmath: quadrature of its E3), over the optical depths the flux meets.
#include "numeric/exponential_integral.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tavek::numeric {
namespace {

E3LogIntegral at(double x) { return e3_log_integral(x, std::log(x)); }

TEST(E3LogIntegral, MatchesFortyDigitValues) {
  struct Case {
    double x, value, slope;
  };
  const Case cases[] = {
      {1e-12, 9.9999999999273653e-13, 9.9999999998572308e-13},
      {1e-06, 9.9999619042622113e-7, 9.9999263085238676e-7},
      {0.001, 0.00099791730954613209, 0.00099608456354712361},
      {0.05, 0.04723151505451981, 0.04508115025152338},
      {0.5, 0.36111885742128495, 0.27839563572482154},
      {1, 0.5934538160496465, 0.39030803280223986},
      {3, 1.0899728440539084, 0.49106935344397727},
      {8, 1.578331845735433, 0.49996881926665319},
      {15, 1.8926329340249433, 0.49999998285986485},
      {16, 1.9249021939066219, 0.49999999403144247},
      {20, 2.036473969231894, 0.49999999990990883},
      {50, 2.4946193351648395, 0.5},
      {1000, 3.992485471941835, 0.5},
  };
  for (const Case& c : cases) {
    const E3LogIntegral r = at(c.x);
    // The series to rounding, the table to its interpolation, beyond it the tail of E3 left out.
    const double tolerance = c.x <= 1.0 / 32.0 ? 1e-14 * c.value : c.x <= 15.9 ? 1e-10 : 4e-10;
    EXPECT_NEAR(r.value, c.value, tolerance) << "x = " << c.x;
    EXPECT_NEAR(r.slope, c.slope, c.x <= 1.0 / 32.0 ? 1e-14 * c.slope : 1e-8) << "x = " << c.x;
  }
}

TEST(E3LogIntegral, ZeroAtZeroContinuousAndSlopeIsTheDerivativeInLnX) {
  EXPECT_EQ(e3_log_integral(0.0, 0.0).value, 0.0);
  EXPECT_EQ(e3_log_integral(0.0, 0.0).slope, 0.0);
  for (double x : {1e-4, 0.03, 0.7, 2.5, 9.0, 15.5}) {
    const double h = 1e-4;
    const double derivative = (at(x * std::exp(h)).value - at(x * std::exp(-h)).value) / (2 * h);
    EXPECT_NEAR(derivative, at(x).slope, 5e-8 * at(x).slope) << "x = " << x;
  }
  // Where the series gives way to the table, and the table to the logarithm.
  for (double end : {1.0 / 32.0, std::exp(-3.4657359027997265 + 399.0 / 64.0)}) {
    const E3LogIntegral below = at(end), above = at(std::nextafter(end, 20.0));
    EXPECT_NEAR(above.value, below.value, 4e-10) << end;
    EXPECT_NEAR(above.slope, below.slope, 1e-8) << end;
  }
}

}  // namespace
}  // namespace tavek::numeric
