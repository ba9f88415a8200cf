#include "data/abundance_file.hpp"

#include "io/read_failure.hpp"
#include "io/records.hpp"

namespace tavek {

void read_abundance_file(std::istream& file, const std::string& source, ElementTable& table) {
  static const io::Layout enhancement_record("7X,F6.2");
  std::string header;
  if (!io::read_record(file, header)) throw io::FatalReadFailure(io::ReadFailureKind::EndOfFile, source, "line 1");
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

void write_abundance_table(std::ostream& console, std::ostream& output_file, const ElementTable& table) {
  static const io::Layout heading("/,/,12X,'    == Abundances ==  log N(H)=12.00 ',/");
  static const io::Layout row("3(3X,I2,3X,A2,1X,F6.2,4X)");
  io::write_console(console, heading);
  io::write_file(output_file, heading);
  for (int r = 0; r < NELEM / 3; ++r) {
    const ElementEntry& a = table[3 * r];
    const ElementEntry& b = table[3 * r + 1];
    const ElementEntry& c = table[3 * r + 2];
    const std::initializer_list<io::Value> values = {
        a.atomic_number, std::string_view(a.symbol, 2), printed_log_abundance(a),
        b.atomic_number, std::string_view(b.symbol, 2), printed_log_abundance(b),
        c.atomic_number, std::string_view(c.symbol, 2), printed_log_abundance(c)};
    io::write_console(console, row, values);
    io::write_file(output_file, row, values);
  }
}

}  // namespace tavek
