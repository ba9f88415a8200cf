#pragma once
#include "continuum/hminus.hpp"
#include "continuum/hydrogen.hpp"
#include "continuum/metals.hpp"
#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"

namespace tavek {

// The frequency caches of the three cached sources, owned by the caller (one set
// per thread of line computation). Cache state never changes a result.
struct ContinuumCaches {
  HydrogenCache hydrogen;
  HminusCache hminus;
  SiliconMagnesiumCache silicon_magnesium;
};

// Continuous absorption coefficient per unit mass, cm^2 g^-1, at depth d
// (0 = surface point) and wavelength lambda (A): neutral hydrogen, H-, neutral
// carbon and neutral silicon + magnesium, true absorption only (no scattering).
// Negative in the hottest deep layers, where the hydrogen free-free Gaunt
// polynomial goes below zero; returned unclamped.
float compute_continuous_opacity(const ModelAtmosphere& model, const GasState& gas, int d,
                                 float wavelength_angstrom, ContinuumCaches& caches);

// The continuum at 5000 A at every depth; it depends on the depth only, so one
// run needs it once.
struct ReferenceOpacity {
  DepthArray kappa{};  // cm^2 g^-1, index 0 = surface point
};

ReferenceOpacity compute_reference_opacity(const ModelAtmosphere& model, const GasState& gas,
                                           ContinuumCaches& caches);

}  // namespace tavek
