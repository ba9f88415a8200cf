// The n depth points of a model read from a file, placed on its 5000 A optical-depth scale
// (the rule and its constants are in depth_points.hpp; the evidence for them, how much the
// widths change when the points are doubled, in docs/validation.md). T and log10 Ne are interpolated
// linearly in log10 tau5000, as the built-in models were sampled from their ATLAS9 structures.
#include "model/depth_points.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tavek {

namespace {

// Linear interpolation in x (strictly increasing, x[0] <= at <= x.back()) of y at `at`.
float interpolate(std::span<const float> x, std::span<const float> y, float at) {
  std::size_t j = 1;
  while (j + 1 < x.size() && x[j] < at) ++j;
  if (at == x[j]) return y[j];
  if (at == x[j - 1]) return y[j - 1];
  const float w = (at - x[j - 1]) / (x[j] - x[j - 1]);
  return y[j - 1] + w * (y[j] - y[j - 1]);
}

// log tau of depth index d (0-based, 1 .. n-1) evenly spaced from `from` at index `i0`
// to `to` at index `i1`; the ends exact.
float evenly(int d, int i0, int i1, float from, float to) {
  if (d == i0) return from;
  if (d == i1) return to;
  return from + (to - from) * static_cast<float>(d - i0) / static_cast<float>(i1 - i0);
}

}  // namespace

ModelColumns place_depth_points(std::span<const float> log_tau5000, std::span<const float> temperature,
                                std::span<const float> log_electron_density, int n) {
  if (n < 3 || n > MAX_DEPTHS)
    throw std::logic_error("depth points: " + std::to_string(n) + " asked, 3 to " + std::to_string(MAX_DEPTHS) +
                           " allowed");
  ModelColumns c;
  c.depths = n;
  const float top = std::max(log_tau5000.front(), DEPTH2_LOWEST_LOG_TAU);
  const float bottom = log_tau5000.back();
  const bool knee_inside = top < KNEE_LOG_TAU && KNEE_LOG_TAU < bottom;
  const int knee = 1 + upper_intervals(n);
  c.log_tau5000[0] = SURFACE_LOG_TAU;
  c.temperature[0] = temperature.front();
  c.log_electron_density[0] = log_electron_density.front();
  for (int d = 1; d < n; ++d) {
    float at;
    if (!knee_inside)
      at = evenly(d, 1, n - 1, top, bottom);
    else if (d <= knee)
      at = evenly(d, 1, knee, top, KNEE_LOG_TAU);
    else
      at = evenly(d, knee, n - 1, KNEE_LOG_TAU, bottom);
    c.log_tau5000[d] = at;
    c.temperature[d] = interpolate(log_tau5000, temperature, at);
    c.log_electron_density[d] = interpolate(log_tau5000, log_electron_density, at);
  }
  return c;
}

DepthArray at_depth_points(std::span<const float> log_tau5000, std::span<const float> values, const ModelColumns& placed) {
  DepthArray out{};
  out[0] = values.front();
  for (int d = 1; d < placed.depths; ++d) out[d] = interpolate(log_tau5000, values, placed.log_tau5000[d]);
  return out;
}

}  // namespace tavek
