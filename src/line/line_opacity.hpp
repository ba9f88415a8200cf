#pragma once

#include <array>

#include "data/element_table.hpp"
#include "line/current_line.hpp"
#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"
#include "populations/ionisation.hpp"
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

// Doppler speed, thermal and microturbulent (km/s), of every element at every
// depth of one model; filled once per run.
struct DopplerSpeedTable {
  std::array<std::array<float, NDEPTH>, NELEM> speed{};  // [k][d]
};

DopplerSpeedTable compute_doppler_speed_table(const ElementTable& elements,
                                              const ModelAtmosphere& model);

// The same factors from the tables of this model (built from the same element
// table, model and gas state); identical bit for bit.
LineDepthFactors compute_line_depth_factors(const CurrentLine& line, const ModelAtmosphere& model,
                                            const GasState& gas, const IonisationTable& ionisation,
                                            const DopplerSpeedTable& doppler, int d);

// The line opacity at one offset from the factors of its depth; identical bit for
// bit to compute_line_opacity.
float line_opacity_at(const LineDepthFactors& factors, float offset_angstrom);

}  // namespace tavek
