// The profile grid of one wing: 19 offsets crowded quadratically towards the
// line centre over a half-width H = 9.5 E^0.85 mA for an expected width E (a
// curve-of-growth scaling chosen for this program).
#include "line/profile_grid.hpp"

#include "numeric/elementary_functions.hpp"

namespace tavek {

void build_profile_grid(float width_estimate, LineWorkspace& ws) {
  const float h = 9.5f * elementary::pow(width_estimate, 0.85f);
  const float step = h / static_cast<float>((NPROF - 1) * (NPROF - 1)) / 1000.0f;
  ws.width_estimate = width_estimate;
  ws.half_width = h;
  for (int p = 0; p < NPROF; ++p) {
    ws.profile_offset[p] = static_cast<float>(p * p) * step;
  }
}

}  // namespace tavek
