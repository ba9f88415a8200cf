#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavek {

inline constexpr int MAX_LINES = 100000;            // read attempts (slots) per run
inline constexpr int MAX_RECORDS_PER_FILE = 10000;  // records read from one band file

// Wavelength window in whole angstrom, 3400 <= lower <= upper <= 10000 once accepted.
struct WavelengthWindow {
  std::int32_t lower = 0;
  std::int32_t upper = 0;
};

// One slot of the line store; stage 0 marks an empty slot.
struct LineRecord {
  std::int32_t atomic_number = 0;
  std::int32_t stage = 0;
  float wavelength_nm = 0.0f;
  float excitation_potential = 0.0f;  // eV, lower level
  float log_gf = 0.0f;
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

// Fills the store from the band files of the window, in `directory` (the
// working directory in a run). A missing band file is created empty; a missing
// GF directory ends the run with an open failure.
void load_line_store(const WavelengthWindow& window, const std::filesystem::path& directory, LineStore& store);

}  // namespace tavek
