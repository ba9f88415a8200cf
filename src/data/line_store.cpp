#include "data/line_store.hpp"

#include <fstream>

#include "io/read_failure.hpp"
#include "io/records.hpp"

namespace tavek {

std::string line_file_name(int band) { return "GF/GF." + std::to_string(band); }

namespace {

// Opens a band file for reading; a file that does not exist is created empty first.
std::ifstream open_band_file(const std::filesystem::path& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  if (in.is_open()) return in;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    std::ofstream create(path, std::ios::binary | std::ios::app);
    if (create.is_open()) {
      create.close();
      in.open(path, std::ios::binary);
      if (in.is_open()) return in;
    }
  }
  throw io::FatalReadFailure(io::ReadFailureKind::OpenFailure, name);
}

}  // namespace

void load_line_store(const WavelengthWindow& window, const std::filesystem::path& directory, LineStore& store) {
  static const io::Layout line_record("I2,2X,I1,F8.3,2F6.2");
  const int first = band_index(window.lower);
  const int last = std::min(band_index(window.upper), 100);
  const float lower = static_cast<float>(window.lower);
  const float upper = static_cast<float>(window.upper);
  std::string record;
  int n = 0;  // read attempts so far; attempt n uses slot n - 1
  store.count = 0;
  for (int band = first; band <= last; ++band) {
    const std::string name = line_file_name(band);
    std::ifstream file = open_band_file(directory / name, name);
    for (int r = 0; r < MAX_RECORDS_PER_FILE; ++r) {
      ++n;
      if (n > MAX_LINES) return;
      LineRecord& slot = store.slots[n - 1];
      slot = LineRecord{};
      if (!io::read_record(file, record)) break;  // end of file: the slot stays empty
      io::ReadValue v[5];
      try {
        line_record.read(record, v);
      } catch (const io::FieldConversionError& e) {
        throw io::FatalReadFailure(io::ReadFailureKind::InputConversion, name,
                                   "record " + std::to_string(r + 1) + ", columns " +
                                       std::to_string(e.first_column) + "-" + std::to_string(e.last_column) +
                                       ": \"" + e.field + "\"");
      }
      const float wavelength = v[2].real * 10.0f;
      if (wavelength > upper) return;
      store.count = n;
      if (wavelength >= lower) slot = LineRecord{v[0].integer, v[1].integer, v[2].real, v[3].real, v[4].real};
    }
  }
}

}  // namespace tavek
