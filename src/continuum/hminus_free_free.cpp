// H- free-free absorption, the Bell & Berrington (1987) results as fitted by
// Gray (see hminus_free_free.hpp for the formula and its range).
#include "continuum/hminus_free_free.hpp"
#include "constants.hpp"

#include "numeric/elementary_functions.hpp"

namespace tavek {

HminusFreeFreeWavelength hminus_free_free_wavelength(float lambda) {
  const float x = elementary::log10(lambda);
  HminusFreeFreeWavelength w;
  w.f0 = ((-0.053346f * x + 0.76661f) * x - 1.6850f) * x - 2.2763f;
  w.f1 = ((-0.142631f * x + 1.99381f) * x - 9.2846f) * x + 15.2827f;
  w.f2 = (((-0.625151f * x + 10.6913f) * x - 67.9775f) * x + 190.266f) * x - 197.789f;
  return w;
}

float hminus_free_free_log_theta(float T) {
  float theta = 5040.0f / T;
  if (theta < 0.5f) theta = 0.5f;
  if (theta > 3.6f) theta = 3.6f;
  return elementary::log10(theta);
}

float hminus_free_free_per_pressure_of(const HminusFreeFreeWavelength& w, float log_theta) {
  const float t = log_theta;
  return elementary::exp10(((w.f2 * t + w.f1) * t + w.f0) - 26.0f);
}

float hminus_free_free_per_pressure(float T, float lambda) {
  return hminus_free_free_per_pressure_of(hminus_free_free_wavelength(lambda), hminus_free_free_log_theta(T));
}

float hminus_electron_pressure(float n_e, float T) { return (n_e * constants::BOLTZMANN_CODATA) * T; }

float hminus_free_free_of(float per_pressure, float electron_pressure, float n_hi_ground) {
  return (per_pressure * electron_pressure) * n_hi_ground;
}

float hminus_free_free(float T, float n_e, float n_hi_ground, float lambda) {
  return hminus_free_free_of(hminus_free_free_per_pressure(T, lambda), hminus_electron_pressure(n_e, T), n_hi_ground);
}

}  // namespace tavek
