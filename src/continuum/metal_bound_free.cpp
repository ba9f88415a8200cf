// Bound-free absorption of C I, Mg I, Al I, Si I, Ca I and Fe I (see
// metal_bound_free.hpp for the approximation, its sources and validity).
#include "continuum/metal_bound_free.hpp"
#include "constants.hpp"

#include <cmath>
#include <span>

#include "continuum/stimulated_emission.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek {

namespace {

struct Term {
  float energy;  // eV above the ground level
  float weight;  // (2S+1)(2L+1)
};

struct Absorber {
  const char* name;
  float ionisation;  // eV
  std::span<const Term> terms;
};

// NIST ASD term energies (J-weighted means, rounded to 0.001 eV) and weights.
constexpr Term CARBON[] = {
    {0.004f, 9.0f},   // 2p2 3P
    {1.264f, 5.0f},   // 2p2 1D
    {2.684f, 1.0f},   // 2p2 1S
    {4.183f, 5.0f},   // 2s2p3 5S
    {7.488f, 9.0f},   // 2p3s 3P
    {7.685f, 3.0f},   // 2p3s 1P
    {8.538f, 3.0f},   // 2p3p 1P
    {8.644f, 15.0f},  // 2p3p 3D
    {8.772f, 3.0f},   // 2p3p 3S
    {8.849f, 9.0f},   // 2p3p 3P
};
constexpr Term MAGNESIUM[] = {
    {0.000f, 1.0f},   // 3s2 1S
    {2.715f, 9.0f},   // 3s3p 3P
    {4.346f, 3.0f},   // 3s3p 1P
    {5.108f, 3.0f},   // 3s4s 3S
    {5.394f, 1.0f},   // 3s4s 1S
    {5.753f, 5.0f},   // 3s3d 1D
    {5.946f, 15.0f},  // 3s3d 3D
    {5.933f, 9.0f},   // 3s4p 3P
};
constexpr Term ALUMINIUM[] = {
    {0.009f, 6.0f},   // 3s2 3p 2P
    {3.143f, 2.0f},   // 3s2 4s 2S
    {3.603f, 12.0f},  // 3s3p2 4P
    {4.021f, 10.0f},  // 3s2 3d 2D
    {4.085f, 6.0f},   // 3s2 4p 2P
};
constexpr Term SILICON[] = {
    {0.019f, 9.0f},   // 3p2 3P
    {0.781f, 5.0f},   // 3p2 1D
    {1.909f, 1.0f},   // 3p2 1S
    {4.132f, 5.0f},   // 3s3p3 5S
    {4.940f, 9.0f},   // 3p4s 3P
    {5.082f, 3.0f},   // 3p4s 1P
};
constexpr Term CALCIUM[] = {
    {0.000f, 1.0f},   // 4s2 1S
    {1.892f, 9.0f},   // 4s4p 3P
    {2.523f, 15.0f},  // 3d4s 3D
    {2.709f, 5.0f},   // 3d4s 1D
    {2.933f, 3.0f},   // 4s4p 1P
    {3.910f, 3.0f},   // 4s5s 3S
};
constexpr Term IRON[] = {
    {0.050f, 25.0f},  // 3d6 4s2 a5D
    {0.930f, 35.0f},  // 3d7 4s a5F
    {1.530f, 21.0f},  // 3d7 4s a3F
    {2.210f, 15.0f},  // 3d7 4s a5P
    {2.430f, 35.0f},  // 3d6 4s4p z7D
    {2.610f, 49.0f},  // 3d6 4s4p z7F
    {2.830f, 21.0f},  // 3d6 4s4p z7P
    {3.250f, 25.0f},  // 3d6 4s4p z5D
    {3.330f, 35.0f},  // 3d6 4s4p z5F
};

constexpr Absorber ABSORBERS[METAL_ABSORBERS] = {
    {"C I", 11.2603f, CARBON},   {"Mg I", 7.6462f, MAGNESIUM}, {"Al I", 5.9858f, ALUMINIUM},
    {"Si I", 8.1517f, SILICON},  {"Ca I", 6.1132f, CALCIUM},   {"Fe I", 7.9025f, IRON},
};

constexpr float KRAMERS_LAMBDA = 1.0447e-26f;  // cm^2 A^-3, as for hydrogen

constexpr bool terms_fit() {
  for (const Absorber& a : ABSORBERS)
    if (a.terms.size() > METAL_MAX_TERMS) return false;
  return true;
}
static_assert(terms_fit(), "METAL_MAX_TERMS holds every absorber's terms");

}  // namespace

const char* metal_absorber_name(MetalAbsorber absorber) { return ABSORBERS[static_cast<int>(absorber)].name; }

MetalTerms metal_bound_free_temperature(MetalAbsorber absorber, float T) {
  const Absorber& a = ABSORBERS[static_cast<int>(absorber)];
  const float kt = constants::BOLTZMANN_EV * T;
  MetalTerms t;
  for (std::size_t i = 0; i < a.terms.size(); ++i) t.value[i] = a.terms[i].weight * elementary::exp(-(a.terms[i].energy / kt));
  return t;
}

MetalTerms metal_bound_free_wavelength(MetalAbsorber absorber, float lambda) {
  const Absorber& a = ABSORBERS[static_cast<int>(absorber)];
  const float photon = constants::HC_EV_ANGSTROM / lambda;  // eV
  const float lambda3 = (KRAMERS_LAMBDA * lambda) * (lambda * lambda);
  MetalTerms w;  // 0 (no absorption) beyond a term's edge and for the unused slots
  for (std::size_t i = 0; i < a.terms.size(); ++i) {
    const float binding = a.ionisation - a.terms[i].energy;  // eV
    if (photon < binding) continue;
    const float n2 = constants::RYDBERG_EV / binding;  // n*^2
    const float n5 = (n2 * n2) * std::sqrt(n2);
    w.value[i] = lambda3 / n5;
  }
  return w;
}

float metal_bound_free_of(const MetalTerms& temperature, const MetalTerms& wavelength, float n_atom, float u_atom,
                          float stimulated) {
  float sum = 0.0f;  // sum over terms of g e^{-E/kT} sigma, cm^2
  for (int i = 0; i < METAL_MAX_TERMS; ++i) {
    if (wavelength.value[i] == 0.0f) continue;
    sum = sum + temperature.value[i] * wavelength.value[i];
  }
  return ((n_atom / u_atom) * sum) * stimulated;
}

float metal_bound_free(MetalAbsorber absorber, float T, float n_atom, float u_atom, float lambda) {
  return metal_bound_free_of(metal_bound_free_temperature(absorber, T), metal_bound_free_wavelength(absorber, lambda),
                             n_atom, u_atom, stimulated_emission_factor(T, lambda));
}

}  // namespace tavek
