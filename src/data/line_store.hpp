#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "io/text_files.hpp"
#include <vector>

namespace tavek {

inline constexpr int MAX_LINES = 100000;            // read attempts (slots) per run
inline constexpr int MAX_RECORDS_PER_FILE = 10000;  // records read from one band file

// Wavelength window in whole angstrom, 3400 <= lower <= upper <= 10000 once accepted.
struct WavelengthWindow {
  std::int32_t lower = 0;
  std::int32_t upper = 0;
};

// What a line list's van der Waals value means (the value itself is kept as listed).
enum class WaalsKind {
  None,  // no van der Waals value in the list (VALD/gfall 0, MOOG 0 or blank = "use Unsöld")
  // log10 of gamma_6 per hydrogen atom (rad s^-1 cm^3) at 10^4 K: VALD3 Waals < 0
  // ("if <0: log gamma_6 in units of (s*NH)^-1 at 10000 K", VALD-3 record format page),
  // Kurucz gfall gammaW ("log of van der Waals damping constant/neutral hydrogen number"),
  // MOOG damping column between -15 and -4 (MOOG Damping.f: 10^v in [1e-15, 1e-4) is gamma).
  LogGamma6,
  // Anstee-Barklem-O'Mara cross-section packed as sigma.alpha (integer part sigma in units of
  // a0^2 at 10^4 m/s, fraction alpha): VALD3 Waals > 0 (Barklem et al. 2000, A&AS 142, 467);
  // MOOG damping > 20 (MOOG Damping.f, used with dampingopt 4).
  AboPacked,
  // MOOG only: log10 of C6 (value < -15; MOOG Damping.f: 10^v < 1e-15 is C6, cgs).
  MoogLogC6,
  // MOOG only: C6 itself, cgs (0 < value < 1e-15; MOOG takes a positive value that small as
  // C6, as published tables print it, e.g. 2.71e-31).
  MoogC6,
  // MOOG only: factor multiplying the Unsöld C6 (1e-15 <= value <= 20; MOOG Damping.f "c6 =
  // (Unsold formula)*dampnum"). A value in [-4, 0) is, in MOOG, the factor 10^value.
  MoogUnsoldFactor,
};

// A line list's damping constants, as listed; NaN where the list gives none. Only the full
// broadening of the command line and Python reads them (line/collisional_broadening).
struct LineDamping {
  float log_gamma_rad = std::numeric_limits<float>::quiet_NaN();    // log10 s^-1
  float log_gamma_stark = std::numeric_limits<float>::quiet_NaN();  // log10 s^-1 cm^3 per electron at 10^4 K
  float waals = std::numeric_limits<float>::quiet_NaN();            // raw value; meaning in waals_kind
  WaalsKind waals_kind = WaalsKind::None;
};

// One slot of the line store; stage 0 marks an empty slot.
struct LineRecord {
  std::int32_t atomic_number = 0;
  std::int32_t stage = 0;
  float wavelength_nm = 0.0f;
  float excitation_potential = 0.0f;  // eV, lower level
  float log_gf = 0.0f;
  LineDamping damping{};              // none for band files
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
