#pragma once
#include <array>

#include "model/model_atmosphere.hpp"
#include "run_sizes.hpp"

namespace tavek {

inline constexpr int NSTAGE = 3;      // neutral, singly and doubly ionised
inline constexpr int NPARTCOEFF = 6;  // a0..a5 of one fit

// [element row 0..38][stage - 1][m]: coefficient a_m of ln U = sum a_m (ln T)^m.
using PartitionCoefficients =
    std::array<std::array<std::array<float, NPARTCOEFF>, NSTAGE>, NELEM>;

// Irwin's (1981) polynomial fits for the 117 species of the element table;
// the Mg III row is all zeros (U = 1).
extern const PartitionCoefficients PARTITION_COEFFICIENTS;

// Partition function U(T) of element row 0..38 in stage 1..3, T in K. The fit
// is applied at every temperature, without clamping outside its fitted range
// (about 1000-16000 K for most species).
float compute_partition_function(float temperature, int element_row, int stage);

// U of every element and stage at every depth of one model; filled once per run (the classic
// physics fills rows 0..38, the modern one all).
struct PartitionTable {
  std::array<std::array<std::array<float, NSTAGE>, MAX_DEPTHS>, NELEM_ALL> u{};  // [k][d][stage - 1]
};

PartitionTable precompute_partition_functions(const ModelAtmosphere& model);

}  // namespace tavek
