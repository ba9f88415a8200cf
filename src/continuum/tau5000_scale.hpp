// The program's own 5000 A optical-depth scale of a model given layer by layer on a
// column-mass scale (ATLAS9 RHOX, MARCS from depth and density).
#pragma once
#include <span>
#include <vector>

namespace tavek {

// The continuous absorption coefficient at 5000 A (cm^2 g^-1) of each layer of temperature T (K)
// and electron density 10^log_ne (cm^-3): Pe = Ne k T, the gas state and the continuum exactly as
// a run forms them at its depth points.
std::vector<float> continuum_5000_of_layers(std::span<const float> temperature,
                                            std::span<const float> log_electron_density);

// tau5000 at each layer: kappa_1 m_1 for the first (the layer's opacity taken constant up to the
// surface), then the trapezoid rule tau_j = tau_{j-1} + (kappa_j + kappa_{j-1}) / 2 (m_j - m_{j-1}).
std::vector<float> tau5000_of_layers(std::span<const float> column_mass, std::span<const float> kappa_5000);

}  // namespace tavek
