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

// The abundance table (heading and 13 rows of three elements): console first,
// then the output file, record by record.
void write_abundance_table(std::ostream& console, std::ostream& output_file, const ElementTable& table);

}  // namespace tavek
