#pragma once
// Run sizes shared by every subsystem. Storage in this program is 0-based:
// depth d = 0 is the surface point of the model (tau5000 = 1e-20) and d grows
// inwards to NDEPTH-1; element row k = 0 is carbon, 38 is mercury; profile
// point p = 0 is the line centre.
namespace tavek {
inline constexpr int NDEPTH = 20;  // depth points of a model atmosphere
inline constexpr int NELEM = 39;   // elements of the element table
inline constexpr int NPROF = 19;   // profile points of a line (one wing)
}  // namespace tavek
