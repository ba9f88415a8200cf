#pragma once

#include "data/element_table.hpp"
#include "line/current_line.hpp"
#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"
#include "populations/partition_functions.hpp"

namespace tavek {

// Line absorption coefficient of the current line per gram (cm^2 g^-1) at depth
// d (0 = surface) and offset_angstrom >= 0 from the line centre: lower-level
// population in LTE, Doppler width from the thermal speed and the
// microturbulence, one damping constant, stimulated emission, Voigt profile.
float compute_line_opacity(const CurrentLine& line, const ElementTable& elements,
                           const ModelAtmosphere& model, const GasState& gas, int d,
                           float offset_angstrom);

// Everything of the line opacity that depends on the line and the depth only.
struct LineDepthFactors {
  float kappa0;                  // line-centre factor, cm^2 g^-1
  float damping;                 // damping parameter a
  float doppler_width_angstrom;  // Doppler width in wavelength, A
};

LineDepthFactors compute_line_depth_factors(const CurrentLine& line, const ElementTable& elements,
                                            const ModelAtmosphere& model, const GasState& gas,
                                            const PartitionTable& partitions, int d);

// The line opacity at one offset from the factors of its depth; identical bit for
// bit to compute_line_opacity.
float line_opacity_at(const LineDepthFactors& factors, float offset_angstrom);

}  // namespace tavek
