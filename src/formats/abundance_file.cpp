#include "formats/abundance_file.hpp"

#include "io/read_failure.hpp"
#include "io/records.hpp"

namespace tavek {

void read_abundance_file(std::istream& file, const std::string& source, ElementTable& table) {
  static const io::Layout enhancement_record("7X,F6.2");
  std::string header;
  if (!io::read_record(file, header, source)) throw io::FatalReadFailure(io::ReadFailureKind::EndOfFile, source, "line 1");
  for (int k = 0; k < NELEM; ++k) {
    io::ReadValue value;
    const int line_number = k + 2;
    try {
      io::read_fields(file, enhancement_record, {&value, 1}, source, line_number);
    } catch (const io::FatalReadFailure& failure) {
      if (failure.kind != io::ReadFailureKind::EndOfFile) throw;
      throw io::FatalReadFailure(failure.kind, source,
                                 "line " + std::to_string(line_number) + " of " + std::to_string(NELEM + 1));
    }
    table[k].enhancement = value.real;
  }
}

}  // namespace tavek
