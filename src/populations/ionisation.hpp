#pragma once

#include "data/element_table.hpp"
#include "line/current_line.hpp"
#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"
#include "populations/partition_functions.hpp"

namespace tavek {

// Fractions of an element in its three stages (they sum to 1).
struct IonisationFractions {
  float neutral;
  float singly_ionised;
  float doubly_ionised;
};

// Three-stage Saha balance at temperature T (K) and electron pressure Pe
// (dyn cm^-2), with the ionisation potentials chi1, chi2 (eV) and the partition
// functions u1, u2, u3 of the three stages.
IonisationFractions compute_ionisation_fractions(float temperature, float electron_pressure,
                                                 float chi1, float chi2, float u1, float u2,
                                                 float u3);

// Atoms of the current line's element in the line's stage and lower level per
// gram of stellar matter at depth d (0 = surface), divided by the statistical
// weight of the level (which the line's gf carries). LTE: Saha balance over three
// stages, Boltzmann factor of the lower level.
float compute_lower_level_density(const CurrentLine& line, const ElementTable& elements,
                                  const ModelAtmosphere& model, const GasState& gas, int d);

// The same quantity with the partition functions taken from a table filled for
// this model; the result is identical bit for bit.
float compute_lower_level_density(const CurrentLine& line, const ElementTable& elements,
                                  const ModelAtmosphere& model, const GasState& gas,
                                  const PartitionTable& partitions, int d);

}  // namespace tavek
