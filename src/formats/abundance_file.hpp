#pragma once
#include <istream>
#include <ostream>
#include <string>

#include "data/element_table.hpp"

namespace tavek {

// Reads the abundance-enhancement file: a header line, then one record per
// element row (columns 8-13, F6.2) setting `enhancement`. `source` names the file
// in a failure report.
void read_abundance_file(std::istream& file, const std::string& source, ElementTable& table);

}  // namespace tavek
