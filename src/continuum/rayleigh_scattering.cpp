// Rayleigh scattering by H I, H2 and He I (see rayleigh_scattering.hpp for the
// formulas, their sources and validity).
#include "continuum/rayleigh_scattering.hpp"

namespace tavek {

namespace {
// a/lambda^4 + b/lambda^6 + c/lambda^8 as (a + (b + c/l2)/l2) / l2^2: 1/lambda^8
// would underflow float beyond about 5e4 A.
float dalgarno_series(float a, float b, float c, float lambda) {
  const float l2 = lambda * lambda;
  return ((a + (b + c / l2) / l2) / l2) / l2;
}
}  // namespace

float rayleigh_hydrogen_cross_section(float lambda) { return dalgarno_series(5.799e-13f, 1.422e-6f, 2.784f, lambda); }

float rayleigh_h2_cross_section(float lambda) { return dalgarno_series(8.14e-13f, 1.28e-6f, 1.61f, lambda); }

float rayleigh_helium_cross_section(float lambda) {
  const float l2 = lambda * lambda;
  const float f = 1.0f + (2.44e5f + 5.94e10f / (l2 - 2.90e5f)) / l2;
  return ((5.484e-14f / l2) / l2) * (f * f);
}

RayleighCrossSections rayleigh_cross_sections(float lambda) {
  return {rayleigh_hydrogen_cross_section(lambda), rayleigh_h2_cross_section(lambda), rayleigh_helium_cross_section(lambda)};
}

float rayleigh_scattering_of(const RayleighCrossSections& sigma, float n_hi_ground, float n_h2, float n_hei_ground) {
  const float h = n_hi_ground * sigma.hydrogen;
  const float h2 = n_h2 * sigma.h2;
  const float he = n_hei_ground * sigma.helium;
  return (h + h2) + he;
}

}  // namespace tavek
