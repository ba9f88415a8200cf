/*
 * Checks the profile grid's half-width, end points, spacing and order for a first width estimate
 * and for a larger one.
 */
#include "line/profile_grid.hpp"

#include <gtest/gtest.h>

namespace tavek {
namespace {

TEST(BuildProfileGrid, FirstEstimateAndWidenedGrid) {
  LineWorkspace ws;
  build_profile_grid(100.0f, ws);
  EXPECT_NEAR(ws.half_width, 476.128f, 0.0005f);
  EXPECT_EQ(ws.profile_offset[0], 0.0f);
  EXPECT_NEAR(ws.profile_offset[1], 0.0014695f, 0.00000005f);
  // Offsets grow as (p / 18)^2 times 0.476128, a thousandth of half_width: the first is 1/324 of
  // it, and the last interval spans 324 - 289 = 35 such units.
  EXPECT_NEAR(ws.profile_offset[NPROF - 1], 0.476128f, 0.0000005f);
  // Quadratic spacing: the last interval is 35 times the first.
  EXPECT_FLOAT_EQ((ws.profile_offset[NPROF - 1] - ws.profile_offset[NPROF - 2]) / ws.profile_offset[1],
                  35.0f);
  for (int p = 1; p < NPROF; ++p) EXPECT_LT(ws.profile_offset[p - 1], ws.profile_offset[p]);

  build_profile_grid(300.0f, ws);
  EXPECT_NEAR(ws.half_width, 1211.37f, 0.005f);
  EXPECT_NEAR(ws.profile_offset[NPROF - 1], 1.21137f, 0.000005f);
  EXPECT_EQ(ws.width_estimate, 300.0f);
}

}  // namespace
}  // namespace tavek
