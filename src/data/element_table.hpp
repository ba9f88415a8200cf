#pragma once
#include <array>
#include <optional>

#include "physics_set.hpp"
#include "run_sizes.hpp"

namespace tavek {

// One element the program knows. Everything but `enhancement` is constant.
struct ElementEntry {
  int atomic_number;
  char symbol[2];                     // one-letter symbols carry a trailing blank ("C ")
  float atomic_weight;                // atomic mass units
  float first_ionisation_potential;   // eV, neutral -> singly ionised
  float second_ionisation_potential;  // eV, singly -> doubly ionised
  float solar_log_abundance;          // log N(X) with log N(H) = 12
  float enhancement;                  // dex, from the abundance file (0 until read)
};

// Rows 0..38 in the fixed order C, N, O, Na, ... Hg: the elements of the classic physics (its
// abundance file, partition functions and reports). Rows 39..81, He, Li, Be, ... U in order of
// atomic number, are the other elements with a stable isotope, which only the modern physics
// computes (its partition functions, ionisation energies and solar abundances cover H-U; their
// classic ionisation potentials and solar abundances are 0 and never read). Hydrogen has no row:
// its lines need their own Stark profiles. The row is the only element index of the program.
using ElementTable = std::array<ElementEntry, NELEM_ALL>;

// The constant entries with all enhancements 0.
const ElementTable& builtin_element_table();

// Row of the entry whose atomic number is Z among the rows the physics computes (the classic:
// rows 0..38), or nothing (H, and with the classic physics He, Li, ...).
std::optional<int> find_element(const ElementTable& table, int atomic_number, Physics physics);

// The rows the physics computes: NELEM (classic) or NELEM_ALL.
constexpr int element_rows(Physics physics) { return physics == Physics::Classic ? NELEM : NELEM_ALL; }

// Number of atoms of the element per hydrogen nucleus, 10^(log eps - 12 + enhancement).
float abundance_per_hydrogen(const ElementEntry& entry);

// The abundance printed in the table, log eps + enhancement (single precision).
float printed_log_abundance(const ElementEntry& entry);

}  // namespace tavek
