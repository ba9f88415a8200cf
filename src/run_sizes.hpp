#pragma once
// Run sizes shared by every subsystem. Storage in this program is 0-based:
// depth d = 0 is the surface point of the model (tau5000 = 1e-20) and d grows
// inwards to NDEPTH-1; element row k = 0 is carbon, 38 is mercury (the classic
// table), 39 helium ... 81 uranium (the elements only the modern physics computes);
// profile point p = 0 is the line centre.
namespace tavek {
#ifdef TAVEK_NDEPTH
// A build with another number of depth points (-DTAVEK_NDEPTH=38), for studies of how the widths
// of a model read from a file converge with the depth points; the built-in models exist at 20.
inline constexpr int NDEPTH = TAVEK_NDEPTH;
static_assert(NDEPTH >= 3, "at least 3 depth points");
#else
inline constexpr int NDEPTH = 20;  // depth points of a model atmosphere
#endif
inline constexpr int NELEM = 39;   // elements of the classic physics: rows 0..38 of the element table
inline constexpr int NELEM_ALL = 82;  // every element of the table: He-U with a stable isotope
inline constexpr int NPROF = 19;   // profile points of a line (one wing)
}  // namespace tavek
