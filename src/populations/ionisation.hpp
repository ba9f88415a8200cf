#pragma once

#include <array>

#include "data/element_table.hpp"
#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"
#include "populations/current_line.hpp"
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

// What the lower-level density shares among all lines of one element stage at one
// depth: the fraction of the element in the stage and the stage's partition
// function times the mass density.
struct IonisationStage {
  float fraction;                  // N_stage / N_element
  float partition_times_density;   // U_stage * rho, g cm^-3
};

// Both stages a line can have (neutral, singly ionised) of every element at every
// depth of one model; filled once per run.
struct IonisationTable {
  std::array<std::array<std::array<IonisationStage, MAX_DEPTHS>, 2>, NELEM_ALL> stage{};  // [k][stage - 1][d]
};

IonisationTable precompute_ionisation(const ElementTable& elements, const ModelAtmosphere& model,
                                      const GasState& gas, const PartitionTable& partitions);

// Atoms of the current line's element in the line's stage and lower level per
// gram of stellar matter at depth d (0 = surface), divided by the statistical
// weight of the level (which the line's gf carries). LTE: Saha balance over three
// stages from the table of this model, Boltzmann factor of the lower level.
float lower_level_density_at(const IonisationTable& ionisation, const CurrentLine& line,
                             const ModelAtmosphere& model, const GasState& gas, int d);

}  // namespace tavek
