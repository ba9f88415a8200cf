// The abundance-enhancement file (ENHTAV.DAT): any bytes give a table that can be
// printed, or a read failure that can be reported.
#include <cstdint>
#include <sstream>
#include <string>

#include "driver/reports.hpp"
#include "formats/abundance_file.hpp"
#include "io/read_failure.hpp"

using namespace tavek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
  ElementTable table = builtin_element_table();
  try {
    read_abundance_file(file, "ENHTAV.DAT", table);
  } catch (const io::FatalReadFailure& failure) {
    if (io::describe(failure).empty()) __builtin_trap();
    return 0;
  }
  std::ostringstream console, output_file;
  write_abundance_table(console, output_file, table);
  return 0;
}
