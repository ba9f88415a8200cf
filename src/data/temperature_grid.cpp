// Monotone cubic Hermite interpolation on the Barklem & Collet temperature grid
// (temperature_grid.hpp states the scheme, its sources and the extrapolation).
#include "data/temperature_grid.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "numeric/elementary_functions.hpp"

namespace tavek::modern {
namespace {

constexpr int N = tables::NODES;

// The abscissa of a quantity: ln T for a partition function, -1/T for log10 Kp.
double abscissa(float temperature, GridQuantity quantity) {
  return quantity == GridQuantity::PartitionFunction ? elementary::log_wide(temperature)
                                                     : -1.0 / static_cast<double>(temperature);
}

// The abscissa of each node, once per quantity.
const std::array<double, N>& node_abscissae(GridQuantity quantity) {
  auto make = [](GridQuantity q) {
    std::array<double, N> out{};
    for (int k = 0; k < N; ++k) out[k] = abscissa(tables::TEMPERATURE_NODES[k], q);
    return out;
  };
  static const std::array<double, N> log_t = make(GridQuantity::PartitionFunction);
  static const std::array<double, N> inverse_t = make(GridQuantity::LogEquilibriumConstant);
  return quantity == GridQuantity::PartitionFunction ? log_t : inverse_t;
}

double ordinate(float value, GridQuantity quantity) {
  return quantity == GridQuantity::PartitionFunction ? elementary::log_wide(value) : static_cast<double>(value);
}

// Derivative dy/dx at node j of the monotone interpolant (Fritsch & Butland at
// interior nodes; the shape-preserving three-point formula at the ends).
double node_derivative(const std::array<double, N>& x, const std::array<float, N>& values, int j,
                       GridQuantity quantity) {
  auto y = [&](int k) { return ordinate(values[k], quantity); };
  auto slope = [&](int k) { return (y(k + 1) - y(k)) / (x[k + 1] - x[k]); };
  if (j == 0 || j == N - 1) {
    const int a = j == 0 ? 0 : N - 2;  // the end interval
    const int b = j == 0 ? 1 : N - 3;  // its neighbour
    const double h0 = x[a + 1] - x[a];
    const double h1 = x[b + 1] - x[b];
    const double d0 = slope(a);
    const double d1 = slope(b);
    double d = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (d * d0 <= 0.0) return 0.0;
    if (d0 * d1 < 0.0 && (d > 0.0 ? d : -d) > 3.0 * (d0 > 0.0 ? d0 : -d0)) d = 3.0 * d0;
    return d;
  }
  const double h_before = x[j] - x[j - 1];
  const double h_after = x[j + 1] - x[j];
  const double before = slope(j - 1);
  const double after = slope(j);
  if (before * after <= 0.0) return 0.0;
  const double w1 = 2.0 * h_after + h_before;
  const double w2 = h_after + 2.0 * h_before;
  return (w1 + w2) / (w1 / before + w2 / after);
}

float result(double y, GridQuantity quantity) {
  return quantity == GridQuantity::PartitionFunction ? elementary::exp_narrow(y) : static_cast<float>(y);
}

}  // namespace

bool above_temperature_grid(float temperature) { return temperature > tables::TEMPERATURE_NODES[N - 1]; }

TemperatureGridRow temperature_grid_row(const std::array<float, tables::NODES>& values, GridQuantity quantity) {
  TemperatureGridRow row;
  row.values = &values;
  row.quantity = quantity;
  const std::array<double, N>& x = node_abscissae(quantity);
  for (int k = 0; k < N; ++k) {
    row.ordinate[k] = ordinate(values[k], quantity);
    row.derivative[k] = node_derivative(x, values, k, quantity);
  }
  return row;
}

float interpolate_on_temperature_grid(const TemperatureGridRow& row, float temperature) {
  if (!(temperature > 0.0f) || !std::isfinite(temperature))
    throw std::domain_error("temperature " + std::to_string(temperature) + " K is not positive and finite");
  const std::array<float, N>& values = *row.values;
  const GridQuantity quantity = row.quantity;
  const auto& nodes = tables::TEMPERATURE_NODES;
  if (temperature <= nodes[0]) return values[0];
  const std::array<double, N>& x = node_abscissae(quantity);
  const double at = abscissa(temperature, quantity);
  if (above_temperature_grid(temperature)) {
    const double y1 = row.ordinate[N - 2];
    const double y2 = row.ordinate[N - 1];
    return result(y2 + (y2 - y1) / (x[N - 1] - x[N - 2]) * (at - x[N - 1]), quantity);
  }
  // nodes[k] <= T < nodes[k + 1]
  const int k = static_cast<int>(std::upper_bound(nodes.begin(), nodes.end(), temperature) - nodes.begin()) - 1;
  if (temperature == nodes[k]) return values[k];
  const double h = x[k + 1] - x[k];
  const double t = (at - x[k]) / h;
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
  const double h10 = t3 - 2.0 * t2 + t;
  const double h01 = -2.0 * t3 + 3.0 * t2;
  const double h11 = t3 - t2;
  const double y = h00 * row.ordinate[k] + h10 * h * row.derivative[k] + h01 * row.ordinate[k + 1] +
                   h11 * h * row.derivative[k + 1];
  return result(y, quantity);
}

}  // namespace tavek::modern
