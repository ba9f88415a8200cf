// Continuous absorption of the negative hydrogen ion per neutral hydrogen atom
// and unit electron pressure (1e-26 cm^2 per dyn cm^-2), from 0 to 16419 A
// (bound-free) and at every wavelength (free-free), fitted for 2500-10000 K.
// Sources: bound-free, a polynomial fit to the photo-detachment cross-sections
// of Geltman (1962, ApJ 136, 935), with the Saha factor of the ion for its
// 0.754 eV binding energy and stimulated emission; free-free, the fit in
// wavelength and theta = 5040/T attributed to T. L. John (1963-64) in the
// classical LTE opacity codes (its journal reference is not recorded here).
#include "continuum/hminus.hpp"
#include "constants.hpp"

#include <cmath>

#include "numeric/elementary_functions.hpp"

namespace tavek {

HminusFreeFreeCoefficients compute_hminus_free_free_coefficients(float theta) {
  HminusFreeFreeCoefficients k;
  k.a = (0.027039f * theta - 0.011493f) * theta + 0.0053666f;
  k.b = (11.924f - 5.939f * theta) * theta - 3.2062f;
  k.c = (7.0355f - 0.34592f * theta) * theta - 0.40192f;
  return k;
}

float compute_hminus_saha_weight(float theta) {
  float w = theta * 0.4158f * theta;
  w = std::sqrt(theta) * w;
  return elementary::exp(theta * 1.737f) * w;
}

void refresh_hminus_cache(float nu, HminusCache& cache) {
  if (!(nu - cache.nu_last != 0.0f)) return;
  cache.nu_last = nu;
  cache.h_nu = nu * constants::H_OVER_K_THETA;
  cache.lambda_k = constants::LIGHT_KILOANGSTROM_HZ / nu;
  cache.x = 16.419f - cache.lambda_k;
  cache.bound_free = cache.x >= 0.0f;
  if (cache.bound_free) {
    const float lk = cache.lambda_k;
    const float x = cache.x;
    if (lk - 14.2f > 0.0f)
      cache.sigma = (((0.00273236f * x - 0.0411288f) * x + 0.22019f) * x + 0.269818f) * x;
    else
      cache.sigma =
          (((0.000595244f * lk - 0.0204842f) * lk + 0.16479f) * lk + 0.178708f) * lk + 0.00680133f;
  }
}

HminusDepth precompute_hminus_depth(float T) {
  HminusDepth h;
  h.theta = constants::THETA_TEMPERATURE / T;
  h.free_free = compute_hminus_free_free_coefficients(h.theta);
  h.saha = compute_hminus_saha_weight(h.theta);
  return h;
}

float hminus_absorption_at(const HminusDepth& h, float nu, HminusCache& cache) {
  refresh_hminus_cache(nu, cache);

  const float free_free = evaluate_hminus_free_free(h.free_free, cache.lambda_k);
  if (!cache.bound_free) return free_free;

  const float bound_free = (1.0f - elementary::exp(-(cache.h_nu * h.theta))) * h.saha * cache.sigma;
  return free_free + bound_free;
}

}  // namespace tavek
