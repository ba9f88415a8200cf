#pragma once
// Interpolation on the 42 temperatures of the Barklem & Collet (2016, A&A 588,
// A96) tables, 1e-5-1e4 K, shared by the atomic and molecular data.
//
// Between nodes: the monotone piecewise cubic Hermite interpolation of Fritsch &
// Carlson (1980, SIAM J. Numer. Anal. 17, 238), with the derivatives of Fritsch &
// Butland (1984, SIAM J. Sci. Stat. Comput. 5, 300): ln U against ln T for a
// partition function, log10 Kp against 1/T for a dissociation constant (where
// its dominant term, -D0 / (kT ln 10), is a straight line: against ln T the
// 2000-3000 K interval of H2 would be off by 0.02 dex). It passes through every
// node, keeps monotone data monotone and makes no overshoot, and is local (four
// nodes). Computed in double from the float table, rounded once.
// At a node the table's own float is returned, bit for bit.
//
// Beyond the grid:
// - below 1e-5 K, the first node (every partition function there is its ground
//   level's statistical weight);
// - above 1e4 K, the straight line through the last two nodes (9000, 10000 K):
//   ln U against ln T for a partition function, log10 Kp against 1/T for a
//   dissociation constant (the van 't Hoff form, whose slope is the dissociation
//   energy). This is an extrapolation: a partition function keeps growing as a
//   power of T, about as the highest levels of the table make it grow at 1e4 K,
//   while the true one depends on where the levels are cut off by the plasma.
//   It serves the solver over the hot models (to 50000 K), where the species
//   whose partition function matters (H I, He I, He II and the ions of the
//   metals) change slowly with T; for line strengths of hot stars the program's
//   classic set stays the reference.
#include <array>

#include "data/physics_tables.hpp"

namespace tavek::modern {

// How a tabulated quantity is interpolated.
enum class GridQuantity {
  PartitionFunction,       // values > 0: ln U against ln T
  LogEquilibriumConstant,  // log10 Kp against 1/T
};

// One tabulated row with its ordinates and node derivatives, formed once (the tables' rows are
// constant), and the quantity at temperature T (K) from it; a T that is not positive and finite
// is the caller's fault: std::domain_error.
struct TemperatureGridRow {
  const std::array<float, tables::NODES>* values = nullptr;
  GridQuantity quantity = GridQuantity::PartitionFunction;
  std::array<double, tables::NODES> ordinate{};    // ln U, or log10 Kp
  std::array<double, tables::NODES> derivative{};  // of the interpolant at each node
};
// `values` must outlive the row; a partition function's values must be positive.
TemperatureGridRow temperature_grid_row(const std::array<float, tables::NODES>& values, GridQuantity quantity);
float interpolate_on_temperature_grid(const TemperatureGridRow& row, float temperature);

// True where interpolate_on_temperature_grid extrapolates above the grid (T > 1e4 K).
bool above_temperature_grid(float temperature);

}  // namespace tavek::modern
