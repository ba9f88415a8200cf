// He- free-free absorption (see heminus_free_free.hpp). The coefficients are
// rescaled to nu in units of 1e15 Hz and the result to 1e-41 cm^5, so that no
// term leaves the float range (3.397e-46 itself would be subnormal).
#include "continuum/heminus_free_free.hpp"
#include "constants.hpp"

namespace tavek {

HeminusFreeFreeWavelength heminus_free_free_wavelength(float lambda) {
  const float nu15 = constants::LIGHT_ANGSTROM_HZ_CODATA / lambda * 1e-15f;
  HeminusFreeFreeWavelength w;
  w.a = (3.397f + (-5.216f + 70.39f / nu15) / nu15) * 1e-5f;    // 1e-41 cm^5 K^-1
  w.b = -0.4116f + (1.067f + 8.135f / nu15) / nu15;             // 1e-41 cm^5
  w.c = (5.081f + (-0.8724f - 0.5659f / nu15) / nu15) * 1e4f;  // 1e-41 cm^5 K
  return w;
}

namespace {
float coefficient_of(const HeminusFreeFreeWavelength& w, float T) { return (w.a * T + w.b) + w.c / T; }
}  // namespace

float heminus_free_free_of(const HeminusFreeFreeWavelength& w, float T, float n_e, float n_hei_ground) {
  return (coefficient_of(w, T) * (n_e * 1e-20f)) * (n_hei_ground * 1e-21f);
}

float heminus_free_free(float T, float n_e, float n_hei_ground, float lambda) {
  return heminus_free_free_of(heminus_free_free_wavelength(lambda), T, n_e, n_hei_ground);
}

}  // namespace tavek
