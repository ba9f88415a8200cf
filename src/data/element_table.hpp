#pragma once
#include <array>
#include <optional>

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

// Rows 0..38 in the fixed order C, N, O, Na, ... Hg; the row is the only element
// index of the program (abundance file, partition functions, current line).
using ElementTable = std::array<ElementEntry, NELEM>;

// The 39 constant entries with all enhancements 0.
const ElementTable& builtin_element_table();

// Row of the first entry whose atomic number is Z, or nothing (H, He, Li, ...).
std::optional<int> find_element(const ElementTable& table, int atomic_number);

// Number of atoms of the element per hydrogen nucleus, 10^(log eps - 12 + enhancement).
float abundance_per_hydrogen(const ElementEntry& entry);

// The abundance printed in the table, log eps + enhancement (single precision).
float printed_log_abundance(const ElementEntry& entry);

}  // namespace tavek
