#pragma once
#include "line/line_workspace.hpp"

namespace tavek {

// Lays out the profile offsets of one wing for an expected width E (mA): the
// half-width H = 9.5 * E^0.85 mA and NPROF points crowded quadratically towards
// the line centre, offset[p] = p*p * H / ((NPROF-1)^2) / 1000 A, so offset[0] = 0
// and offset[NPROF-1] = H / 1000 A. Sets width_estimate, half_width, profile_offset.
void build_profile_grid(float width_estimate, LineWorkspace& ws);

}  // namespace tavek
