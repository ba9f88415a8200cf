#pragma once
// The modern continuous opacity at one layer and one wavelength: the sum of the
// sources of this folder, true absorption and scattering apart, in cm^-1.
//
//   absorption: H- bound-free (McLaughlin et al. 2017), H- free-free (Bell &
//     Berrington 1987), H I bound-free (all levels) and free-free (van Hoof et
//     al. 2014 Gaunt factors), He- free-free, H2+ bound-free + free-free, and the
//     bound-free of C I, Mg I, Al I, Si I, Ca I, Fe I; each with stimulated
//     emission (LTE).
//   scattering: Thomson scattering by electrons, Rayleigh scattering by H I,
//     H2 and He I.
// Each source's header gives its formula, source and range;
// MODERN_CONTINUUM_VALIDITY is the range common to all (3000-25000 A,
// 3000-10080 K); outside it at least one source is extrapolated or clamped.
//
// How scattering enters the source function. Recommended:
//   S = (kappa B + sigma J) / (kappa + sigma),
// with the continuum mean intensity J computed once per model and wavelength
// (coherent isotropic scattering), and the extinction kappa + sigma in the optical
// depth. Reason: a scattered photon carries no information on the local
// temperature; counting sigma as absorption (S = B) forces the source function to
// the Planck function where it in fact falls below it near the surface, which
// deepens the continuum and changes line depths wherever sigma is not small
// against kappa: in the blue and ultraviolet of metal-poor giants, where Rayleigh
// scattering by H I rivals H- (Sobeck et al. 2011, AJ 141, 175, who changed MOOG
// for this reason). Where sigma / (kappa + sigma) is below a few per cent (the
// solar photosphere longward of 4000 A, see tests/continuum) the two forms agree
// within the accuracy of the widths, and S = B with kappa + sigma is the cheaper
// choice. `scattering_fraction` lets the caller decide per layer.
#include "continuum/continuum_validity.hpp"
#include "continuum/h2plus.hpp"
#include "continuum/heminus_free_free.hpp"
#include "continuum/hminus_free_free.hpp"
#include "continuum/hydrogen_bound_free.hpp"
#include "continuum/hydrogen_free_free.hpp"
#include "continuum/metal_bound_free.hpp"
#include "continuum/rayleigh_scattering.hpp"

namespace tavek {

// The state of one layer: temperature and number densities (cm^-3).
struct ModernContinuumLayer {
  float T = 0.0f;         // K
  float n_e = 0.0f;       // electrons
  float n_hi = 0.0f;      // H I, all levels
  float u_hi = 2.0f;      // partition function of H I
  float n_hii = 0.0f;     // protons
  float n_hminus = 0.0f;  // H-
  float n_hei = 0.0f;     // He I, all levels
  float u_hei = 1.0f;     // partition function of He I
  float n_h2 = 0.0f;      // H2
  float n_metal[METAL_ABSORBERS] = {};  // C I, Mg I, Al I, Si I, Ca I, Fe I (MetalAbsorber order)
  float u_metal[METAL_ABSORBERS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // their partition functions
};

// Each source apart (cm^-1).
struct ModernContinuumSources {
  float hminus_bound_free = 0.0f;
  float hminus_free_free = 0.0f;
  float hydrogen_bound_free = 0.0f;
  float hydrogen_free_free = 0.0f;
  float heminus_free_free = 0.0f;
  float h2plus = 0.0f;
  float metal[METAL_ABSORBERS] = {};
  float electron_scattering = 0.0f;
  float rayleigh = 0.0f;
};

struct ModernContinuumOpacity {
  float absorption = 0.0f;  // kappa, cm^-1
  float scattering = 0.0f;  // sigma, cm^-1
  float scattering_fraction() const { return scattering / (absorption + scattering); }
};

inline constexpr ContinuumValidity MODERN_CONTINUUM_VALIDITY{3000.0f, 25000.0f, 3000.0f, 10080.0f};

// Every source at wavelength lambda (A).
ModernContinuumSources modern_continuum_sources(const ModernContinuumLayer& layer, float lambda);

// Their sums, in a fixed order: absorption = ((H- bf + H- ff) + (H bf + H ff)) +
// ((He- ff + H2+) + metals in MetalAbsorber order); scattering = Thomson + Rayleigh.
ModernContinuumOpacity sum_modern_continuum(const ModernContinuumSources& s);


// The same sources from what depends on the layer alone (formed once per model) and what depends
// on the wavelength alone (once per line): a line then costs per depth only the factors of both
// together (stimulated emission once for all sources, the Boltzmann factors not at all). Bit for
// bit modern_continuum_sources(layer, lambda), which is this with both formed on the spot.
struct ModernLayerFactors {
  ModernContinuumLayer layer;
  float n_h1 = 0.0f;   // H I in the ground level, cm^-3
  float n_he1 = 0.0f;  // He I in the ground term, cm^-3
  HydrogenBoundFreeTemperature hydrogen_bound_free;
  MetalTerms metal[METAL_ABSORBERS];
  float hminus_log_theta = 0.0f;
  float electron_pressure = 0.0f;  // dyn cm^-2
  HydrogenFreeFreeLayer hydrogen_free_free;
  float electron_scattering = 0.0f;  // cm^-1
};
struct ModernWavelengthFactors {
  float lambda = 0.0f;  // A
  float hminus_cross_section = 0.0f;
  HminusFreeFreeWavelength hminus_free_free;
  HydrogenBoundFreeWavelength hydrogen_bound_free;
  float hydrogen_free_free_nu3 = 0.0f;
  HeminusFreeFreeWavelength heminus_free_free;
  H2plusWavelength h2plus;
  MetalTerms metal[METAL_ABSORBERS];
  RayleighCrossSections rayleigh;
};
ModernLayerFactors modern_layer_factors(const ModernContinuumLayer& layer);
ModernWavelengthFactors modern_wavelength_factors(float lambda);
ModernContinuumSources modern_continuum_sources(const ModernLayerFactors& layer, const ModernWavelengthFactors& wavelength);
// Their sums (sum_modern_continuum).
ModernContinuumOpacity modern_continuum_at(const ModernLayerFactors& layer, const ModernWavelengthFactors& wavelength);

}  // namespace tavek
