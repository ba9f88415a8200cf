// The depth points of the computation placed on a model's 5000 A optical-depth scale.
#pragma once
#include <span>

#include "model/model_atmosphere.hpp"

namespace tavek {

// Where the n depth points go (log10 tau5000):
// - depth 1: the surface point at SURFACE_LOG_TAU, with T and Ne of the model's first layer
//   (the layers above the model's top taken as isothermal at constant Ne);
// - depth 2: the model's first layer, or DEPTH2_LOWEST_LOG_TAU when the model reaches higher;
// - depths 2 .. 2 + upper_intervals(n) evenly spaced down to KNEE_LOG_TAU;
// - the rest evenly spaced from there to the model's last layer.
// A model whose layers end above the knee (or start below it) gets its depths 2 .. n evenly
// spaced over its whole range. T and log Ne are interpolated linearly in log tau5000.
inline constexpr float SURFACE_LOG_TAU = -20.0f;
inline constexpr float DEPTH2_LOWEST_LOG_TAU = -5.0f;
inline constexpr float KNEE_LOG_TAU = 0.3f;
// 13 of the 18 intervals between depth 2 and the bottom of n = 20 points lie above the knee (in
// proportion, rounded down, for another n: 26 of 36 for n = 38).
constexpr int upper_intervals(int n) { return 13 * (n - 2) / 18; }

// `log_tau5000` strictly increasing, at least two layers; the three spans of equal length;
// 3 <= n <= MAX_DEPTHS points (the result's depths).
ModelColumns place_depth_points(std::span<const float> log_tau5000, std::span<const float> temperature,
                                std::span<const float> log_electron_density, int n);
// Another quantity of the layers (e.g. log10 of the gas pressure) at the depth points `placed`
// of place_depth_points, interpolated as T and log Ne are (the surface point takes the first
// layer's).
DepthArray at_depth_points(std::span<const float> log_tau5000, std::span<const float> values, const ModelColumns& placed);

}  // namespace tavek
