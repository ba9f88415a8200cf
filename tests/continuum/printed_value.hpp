#pragma once
#include <gtest/gtest.h>

#include <cmath>

namespace tavek::testing {

// A reference value printed with `digits` significant digits: the computed value
// must round to it, i.e. lie within half a unit of the last printed digit.
inline ::testing::AssertionResult rounds_to(double actual, double printed, int digits) {
  const double last_digit = std::pow(10.0, std::floor(std::log10(std::fabs(printed))) - digits + 1);
  const double tolerance = 0.5 * last_digit;
  if (std::fabs(actual - printed) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " does not round to " << printed << " ("
                                       << digits << " significant digits, tolerance "
                                       << tolerance << ")";
}

// Frequency (Hz) of a wavelength (A) as the continuum assembly forms it.
inline float frequency_of(float wavelength_angstrom) { return 2.997925e18f / wavelength_angstrom; }

}  // namespace tavek::testing
