#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/line_record.hpp"
#include "io/text_files.hpp"

namespace tavek {

inline constexpr int MAX_LINES = 100000;            // read attempts (slots) per run
inline constexpr int MAX_RECORDS_PER_FILE = 10000;  // records read from one band file

// Wavelength window in whole angstrom, 3400 <= lower <= upper <= 10000 once accepted.
struct WavelengthWindow {
  std::int32_t lower = 0;
  std::int32_t upper = 0;
};

// Slots 0..count-1 in reading order (one slot per read attempt).
struct LineStore {
  std::array<LineRecord, MAX_LINES> slots{};
  int count = 0;
};

}  // namespace tavek

namespace tavek {

// Band of a whole number of angstrom: 100-A bands, band k covering 100(k-1) .. 100k - 1.
inline int band_index(std::int32_t wavelength_angstrom) { return wavelength_angstrom / 100 + 1; }

// Name of the line-list file of band k, relative to the working directory ("GF/GF.51").
std::string line_file_name(int band);

// Records of one band file that loading left unread, and how many of them lie in the window.
struct UnreadRecords {
  std::string file;
  int records = 0;
  int window_lines = 0;
};

// The first record of a band file whose wavelength is below that of the record before it.
struct OutOfOrderRecords {
  std::string file;
  int record = 0;  // 1-based
};

// What loading met besides the stored records, for the notices after the run.
// Records that only follow a record above the window in a sorted file are not
// losses and are not listed.
struct LineStoreReport {
  // Band files of more than MAX_RECORDS_PER_FILE records: the rest of each.
  std::vector<UnreadRecords> beyond_file_cap;
  // Once MAX_LINES read attempts are made: the rest of the current band file and
  // the later band files of the window that exist (files with records only).
  std::vector<UnreadRecords> beyond_run_cap;
  // Loading ends at the first record above the window: lines of the window that
  // follow it in the same band file or in later band files of the window.
  std::vector<UnreadRecords> after_stop;
  // Band files read whose records are out of wavelength order.
  std::vector<OutOfOrderRecords> out_of_order;
};

// Called with the name of a missing band file when it has just been created empty.
using FileCreated = io::FileCreated;

// Fills the store from the band files of the window, in `directory` (the
// working directory in a run). A missing band file is created empty; a missing
// GF directory ends the run with an open failure, a band file that cannot be
// read (a directory in its place) with a read error. The stored slots do not
// depend on the report: records left unread are only counted.
LineStoreReport load_line_store(const WavelengthWindow& window, const std::filesystem::path& directory,
                                LineStore& store, const FileCreated& created = {});

}  // namespace tavek
