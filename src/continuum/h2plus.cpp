// H2+ bound-free + free-free (see h2plus.hpp for the fit and its source).
#include "continuum/h2plus.hpp"
#include "constants.hpp"

#include <array>

#include "continuum/stimulated_emission.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek {

namespace {
constexpr double L0 = 34.538776394910684;  // ln 1e15

// F(L) = sum a_k L^k rewritten as sum b_j y^j with y = L - L0; b_0 also carries
// 2 L0 = ln 1e30, the scale of the two densities taken in units of 1e15 cm^-3.
constexpr std::array<double, 5> reexpanded_f() {
  constexpr std::array<double, 5> a{-3.0233e3, 3.7797e2, -1.82496e1, 3.9207e-1, -3.1672e-3};
  std::array<double, 5> b{};
  for (int j = 0; j < 5; ++j) {
    double sum = 0.0;
    for (int k = j; k < 5; ++k) {
      double binom = 1.0;  // C(k, j)
      for (int i = 0; i < j; ++i) binom = binom * (k - i) / (i + 1);
      double power = 1.0;  // L0^(k-j)
      for (int i = 0; i < k - j; ++i) power *= L0;
      sum += a[k] * binom * power;
    }
    b[j] = sum;
  }
  b[0] += 2.0 * L0;
  return b;
}
constexpr std::array<double, 5> F = reexpanded_f();
constexpr float F0 = static_cast<float>(F[0]);
constexpr float F1 = static_cast<float>(F[1]);
constexpr float F2 = static_cast<float>(F[2]);
constexpr float F3 = static_cast<float>(F[3]);
constexpr float F4 = static_cast<float>(F[4]);
}  // namespace

H2plusWavelength h2plus_wavelength(float lambda) {
  const float nu15 = constants::LIGHT_ANGSTROM_HZ_CODATA / lambda * 1e-15f;
  H2plusWavelength w;
  if (nu15 > 3.28805f) return w;
  const float y = static_cast<float>(elementary::log_wide(nu15));  // ln(nu / 1e15 Hz)
  w.absorbs = true;
  w.f = (((F4 * y + F3) * y + F2) * y + F1) * y + F0;
  w.es = (((((-0.01351f * nu15 + 0.1224f) * nu15 - 0.4230f) * nu15 + 1.028f) * nu15 - 2.409f) * nu15) - 7.342e-3f;
  return w;
}

float h2plus_absorption_of(const H2plusWavelength& w, float T, float n_hi_ground, float n_hii, float stimulated) {
  if (!w.absorbs) return 0.0f;
  const float kt = constants::BOLTZMANN_EV * T;
  return ((elementary::exp(w.f - w.es / kt) * (n_hi_ground * 1e-15f)) * (n_hii * 1e-15f)) * stimulated;
}

float h2plus_absorption(float T, float n_hi_ground, float n_hii, float lambda) {
  const H2plusWavelength w = h2plus_wavelength(lambda);
  if (!w.absorbs) return 0.0f;
  return h2plus_absorption_of(w, T, n_hi_ground, n_hii, stimulated_emission_factor(T, lambda));
}

}  // namespace tavek
