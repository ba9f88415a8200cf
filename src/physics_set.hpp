// The two sets of physics the program computes with, each written once.
//   Classic: the interactive program's own physics, bit for bit (its partition-function fits, its
//     continuous opacity, its radiation damping; the command line's --broadening full adds the
//     collisional damping of the list's constants).
//   Modern: the gas from chemical equilibrium with molecules, Barklem & Collet (2016) partition
//     functions and ionisation energies, the modern continuous opacity (continuum/modern_continuum),
//     a solar abundance set of the literature, and damping by radiation (the list's or the classical
//     value), van der Waals and quadratic Stark broadening (line/modern_physics.hpp).
// The scripted commands compute with the modern physics unless asked for the classic.
#pragma once
#include "run_sizes.hpp"

namespace tavek {

enum class Physics { Classic, Modern };

// The depth points a model read from a file or built from the grid is computed on under a physics
// (run_sizes.hpp says why); the built-in models keep their BUILTIN_DEPTHS under both.
constexpr int file_model_depths(Physics physics) {
  return physics == Physics::Modern ? MODERN_FILE_DEPTHS : BUILTIN_DEPTHS;
}

}  // namespace tavek
