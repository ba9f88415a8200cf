#pragma once
#include <array>
#include <cstdint>

#include "run_sizes.hpp"

namespace tavek {

// The line being computed; filled by compute_line, read by the populations and
// the line opacity.
struct CurrentLine {
  std::int32_t atomic_number = 0;
  std::int32_t stage = 0;        // 1 neutral, 2 singly ionised
  int element_row = 0;           // row of the element table (0..38 classic, 0..81 modern)
  float wavelength = 0.0f;       // A
  float gf = 0.0f;               // 10^(log gf)
  float excitation_potential = 0.0f;  // eV
  float log_gf = 0.0f;
  float abundance = 0.0f;        // atoms per hydrogen nucleus
  float damping_constant = 0.0f; // s^-1
};

}  // namespace tavek
