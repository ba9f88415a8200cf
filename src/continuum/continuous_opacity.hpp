#pragma once
#include <array>
#include <optional>

#include "continuum/hminus.hpp"
#include "continuum/hydrogen.hpp"
#include "continuum/metals.hpp"
#include "continuum/modern_continuum.hpp"
#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"
#include "run_sizes.hpp"

namespace tavek {

// The frequency caches of the three cached sources, owned by the caller (one set
// per thread of line computation). Cache state never changes a result.
struct ContinuumCaches {
  HydrogenCache hydrogen;
  HminusCache hminus;
  SiliconMagnesiumCache silicon_magnesium;
  ModernWavelengthFactors modern;  // of the wavelength last asked for (lambda 0: none yet)
};

// Everything of the continuous opacity at one depth that depends on the depth
// alone: the absorbers' densities and each source's temperature-only part.
struct ContinuumDepth {
  float neutral_hydrogen = 0.0f;        // n1 + ... + n5, summed in that order, cm^-3
  float electron_pressure = 0.0f;       // dyn cm^-2
  float neutral_carbon_density = 0.0f;  // cm^-3
  float neutral_silicon_per_h = 0.0f;   // n(Si I) / n(H I)
  float neutral_magnesium_per_h = 0.0f; // n(Mg I) / n(H I)
  float mass_density = 0.0f;            // g cm^-3
  HydrogenDepth hydrogen;
  HminusDepth hminus;
  CarbonDepth carbon;
  SiliconMagnesiumDepth silicon_magnesium;
};

// The depth-only part of the continuum at every depth of a model (index 0 =
// surface point); a run forms it once, after its gas state.
struct ContinuumTables {
  std::array<ContinuumDepth, MAX_DEPTHS> depth{};
  int depths = BUILTIN_DEPTHS;  // the model's depth points: depth[0 .. depths-1]
  // The modern physics: each depth's state for the modern sources and its factors
  // (modern_continuum.hpp), which then replace the classic ones; depth[d].mass_density turns
  // them per gram.
  std::optional<std::array<ModernLayerFactors, MAX_DEPTHS>> modern;
};

ContinuumTables precompute_continuum(const ModelAtmosphere& model, const GasState& gas);

// Continuous absorption coefficient per unit mass, cm^2 g^-1, at depth d
// (0 = surface point) and wavelength lambda (A): neutral hydrogen, H-, neutral
// carbon and neutral silicon + magnesium, true absorption only (no scattering).
// With modern tables: the modern sources' absorption and scattering, the scattering counted as
// absorption (the source function stays the Planck function; at the solar tau = 1 layer
// scattering is 0.2 % of the continuum at 4000 A and 0.08 % at 5000 A, see
// continuum/modern_continuum.hpp for where that approximation ends).
// Negative in the hottest deep layers, where the hydrogen free-free Gaunt
// polynomial goes below zero; returned unclamped.
float continuous_opacity_at(const ContinuumTables& tables, int d, float wavelength_angstrom,
                            ContinuumCaches& caches);

// Smoothness in wavelength, on which the screens of weak lines rely (line/weak_line_screen.hpp,
// assumption 3; they bound the continuum over 10 A bins from its values at the bins' ends):
// over 3400-10000 A, within each bin [10k, 10k + 10] A, each source (H, H-, C, Si + Mg) changes
// by less than this fraction of its value on either side of its steps. The steps, each an
// absorption edge or a change of a fit's form, lie more than 10 A apart, so that no bin holds
// two: hydrogen's Balmer and Paschen edges (3647, 8206 A) and the change of its free-free Gaunt
// factor from 1 to its polynomial (5450 A); the Mg I and Si I edges at 3752, 3878, 4996.5 and
// 6988 A. Each source goes as a low power of the wavelength times Boltzmann factors
// e^(h nu / kT); on every depth of the sixteen built-in models up to 48700 K the largest change
// is 1.4 % (Si + Mg near 3880 A in the coolest surface layers).
// Exception: where a free-free fit turns negative (hydrogen's Gaunt polynomial, the H- quadratic:
// the deepest depth points of the 30000 K and 20000 K models, nine in all, 51500-81300 K), a
// source passes through zero within the window and its relative change near there has no bound.
// The sum of the sources, which is what the screens read, still changes by less than this
// fraction within each bin whose ends are positive: by at most 0.6 % on the built-in models.
// Models read from files are covered only as far as their layers resemble these; beyond that the
// screens' test that the continuum at a bin's two ends agrees is the remaining guard. Pinned by tests/continuum/test_continuum_smoothness.cpp, which prints the
// largest changes.
inline constexpr float CONTINUUM_SOURCE_CHANGE_PER_10A = 0.06f;

// The continuum at 5000 A, the wavelength of the models' optical-depth scale, at
// every depth; it depends on the depth only, so one run needs it once.
struct Continuum5000 {
  DepthArray kappa{};  // cm^2 g^-1, index 0 = surface point
};

Continuum5000 precompute_continuum_5000(const ContinuumTables& tables, ContinuumCaches& caches);

}  // namespace tavek
