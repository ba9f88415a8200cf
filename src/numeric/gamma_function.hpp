#pragma once
// The gamma function Gamma(x) in double precision for 0 < x <= 20, made of the program's own
// exponential and logarithm (numeric/elementary_functions.hpp), so that every platform computes
// the same bits (the C library's tgamma differs between systems in the last bits).
// Method: Gamma(x) = Gamma(x + 8) / (x (x + 1) ... (x + 7)), with ln Gamma(z), z = x + 8 >= 8, by
// Stirling's series (Abramowitz & Stegun 1964, eq. 6.1.40) to the term in z^-9:
//   ln Gamma(z) = (z - 1/2) ln z - z + ln(2 pi)/2 + 1/(12 z) - 1/(360 z^3) + 1/(1260 z^5)
//                 - 1/(1680 z^7) + 1/(1188 z^9),
// whose next term, 691/(360360 z^11), is below 2.3e-13 at z = 8: within about 1e-12 relative
// over the range (tests/numeric). NaN outside it.
#include <limits>

#include "numeric/elementary_functions.hpp"

namespace tavek::numeric {

inline double gamma_function(double x) {
  if (!(x > 0.0 && x <= 20.0)) return std::numeric_limits<double>::quiet_NaN();
  double product = 1.0;
  for (int k = 0; k < 8; ++k) product = product * (x + k);
  const double z = x + 8.0;
  const double inverse = 1.0 / z;
  const double inverse2 = inverse * inverse;
  const double series =
      inverse * (1.0 / 12.0 - inverse2 * (1.0 / 360.0 - inverse2 * (1.0 / 1260.0 - inverse2 * (1.0 / 1680.0 - inverse2 / 1188.0))));
  constexpr double HALF_LN_TWO_PI = 0.91893853320467274178;
  const double ln_gamma = ((z - 0.5) * elementary::log_double(z) - z) + (HALF_LN_TWO_PI + series);
  return elementary::exp_double(ln_gamma) / product;
}

}  // namespace tavek::numeric
