#include "formats/line_store.hpp"

#include <fstream>
#include <limits>

#include "io/read_failure.hpp"
#include "io/records.hpp"
#include "io/text_files.hpp"

namespace tavek {

std::string line_file_name(int band) { return "GF/GF." + std::to_string(band); }

namespace {

struct Window {
  float lower, upper;  // A
  bool holds(float angstrom) const { return angstrom >= lower && angstrom <= upper; }
};

// Columns 6-13 of a band record, its wavelength in nm, are blank (a blank line is no line).
bool blank_wavelength(const std::string& record) { return record.find_first_not_of(' ', 5) >= 13; }

// The wavelength of a band record in A; false when the record has no readable
// wavelength (a blank or malformed field).
bool record_wavelength(const std::string& record, float& angstrom) {
  static const io::Layout wavelength_field("5X,F8.3");
  if (blank_wavelength(record)) return false;
  io::ReadValue v;
  try {
    wavelength_field.read(record, {&v, 1});
  } catch (const io::FieldConversionError&) {
    return false;
  }
  angstrom = v.real * 10.0f;
  return true;
}

// Follows the wavelength order of one band file's records.
struct OrderWatch {
  float previous = -std::numeric_limits<float>::infinity();
  int first_break = 0;
  void see(float angstrom, int record) {
    if (first_break == 0 && angstrom < previous) first_break = record;
    previous = angstrom;
  }
};

// Reads the rest of a band file without storing anything, from record number
// `record` on: counts the records and the lines of the window among them and
// follows their order. A record without a readable wavelength counts as a record
// only; a read error ends the count (the loading itself never reads these records).
void count_unread(std::istream& file, int record, const Window& window, OrderWatch& order, UnreadRecords& unread) {
  std::string text;
  try {
    for (; io::read_record(file, text, ""); ++record) {
      ++unread.records;
      float angstrom;
      if (!record_wavelength(text, angstrom)) continue;
      order.see(angstrom, record);
      unread.window_lines += window.holds(angstrom);
    }
  } catch (const io::FatalReadFailure&) {
  }
}

// The band files after `band` up to `last` that exist, counted whole.
std::vector<UnreadRecords> count_later_bands(int band, int last, const std::filesystem::path& directory,
                                             const Window& window) {
  std::vector<UnreadRecords> files;
  for (int b = band + 1; b <= last; ++b) {
    UnreadRecords unread{line_file_name(b)};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(directory / unread.file, ec)) continue;
    std::ifstream file(directory / unread.file, std::ios::binary);
    io::SourceInput in(file.rdbuf(), unread.file);
    OrderWatch order;
    count_unread(in, 1, window, order, unread);
    files.push_back(unread);
  }
  return files;
}

void append_if(std::vector<UnreadRecords>& to, const UnreadRecords& unread, int UnreadRecords::*count) {
  if (unread.*count > 0) to.push_back(unread);
}

}  // namespace

LineStoreReport load_line_store(const WavelengthWindow& window, const std::filesystem::path& directory,
                                LineStore& store, const FileCreated& created) {
  static const io::Layout line_record("I2,2X,I1,F8.3,2F6.2");
  const int first = band_index(window.lower);
  const int last = std::min(band_index(window.upper), 100);
  const Window bounds{static_cast<float>(window.lower), static_cast<float>(window.upper)};
  LineStoreReport report;
  std::string record;
  int n = 0;  // read attempts so far; attempt n uses slot n - 1
  store.count = 0;
  for (int band = first; band <= last; ++band) {
    const std::string name = line_file_name(band);
    std::ifstream file = io::open_or_create_input(directory / name, name, created);
    io::SourceInput in(file.rdbuf(), name);
    OrderWatch order;
    enum { FileCap, EndOfFile, RunCap, AboveWindow } end = FileCap;
    int r = 0;  // records read from this file
    while (r < MAX_RECORDS_PER_FILE) {
      ++n;
      if (n > MAX_LINES) {
        end = RunCap;
        break;
      }
      LineRecord& slot = store.slots[n - 1];
      slot = LineRecord{};
      if (!io::read_record(in, record, name)) {  // end of file: the slot stays empty
        end = EndOfFile;
        break;
      }
      ++r;
      io::ReadValue v[5];
      try {
        line_record.read(record, v);
      } catch (const io::FieldConversionError& e) {
        throw io::FatalReadFailure(io::ReadFailureKind::InputConversion, name,
                                   "record " + std::to_string(r) + ", columns " + std::to_string(e.first_column) +
                                       "-" + std::to_string(e.last_column) + ": \"" + e.field + "\"");
      }
      const float wavelength = v[2].real * 10.0f;
      if (!blank_wavelength(record)) order.see(wavelength, r);
      if (wavelength > bounds.upper) {
        end = AboveWindow;
        break;
      }
      store.count = n;
      if (wavelength >= bounds.lower) {
        slot = LineRecord{};
        slot.atomic_number = v[0].integer;
        slot.stage = v[1].integer;
        slot.wavelength_nm = v[2].real;
        slot.excitation_potential = v[3].real;
        slot.log_gf = v[4].real;
      }
    }
    UnreadRecords rest{name};
    if (end != EndOfFile) count_unread(in, r + 1, bounds, order, rest);
    if (order.first_break > 0) report.out_of_order.push_back({name, order.first_break});
    if (end == FileCap) append_if(report.beyond_file_cap, rest, &UnreadRecords::records);
    if (end == RunCap || end == AboveWindow) {
      auto& to = end == RunCap ? report.beyond_run_cap : report.after_stop;
      const auto count = end == RunCap ? &UnreadRecords::records : &UnreadRecords::window_lines;
      append_if(to, rest, count);
      for (const UnreadRecords& later : count_later_bands(band, last, directory, bounds)) append_if(to, later, count);
      return report;
    }
  }
  return report;
}

}  // namespace tavek
