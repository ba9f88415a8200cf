// Line lists in the formats spectroscopists keep them in: the program's own GF band
// files, VALD3 extractions, Kurucz gfall records, MOOG line lists and a plain CSV.
// Each reader turns a file into one LineList of atomic lines in air wavelengths (Å);
// two writers produce GF band files and CSV again.
//
// Choices common to every reader:
// - Readers keep every atomic line the format expresses, whatever its element (Z 1..99) or
//   stage (1, 2, 3, ...). What the computation can use (stages 1 and 2 of the 39 elements of
//   src/data/element_table) is decided by `computability` below, in one place, so that a later
//   summary can count "element outside the table" and "stage" apart.
// - Molecules are not atomic lines: they are counted in LineList::skipped ("molecule"), never
//   listed. Other skipped kinds (blank GF records, ...) are counted there too, with the first
//   line they occur on. A record that cannot be read is a LineListError naming file:line:column,
//   never a silent drop.
// - Vacuum wavelengths are converted to air (air_vacuum.hpp) above 2000 Å; below 2000 Å they
//   stay vacuum, as in VALD and gfall themselves. Each conversion adds a notice.
#pragma once
#include <cmath>
#include <filesystem>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/line_record.hpp"
#include "physics_set.hpp"
#include "formats/line_list_formats.hpp"

namespace tavek::formats {

// What ListedLine::gamma_waals means (data/line_record.hpp). The value itself is always kept as
// the list gives it.
using tavek::WaalsKind;
inline constexpr WaalsKind ALL_WAALS_KINDS[] = {WaalsKind::None,   WaalsKind::LogGamma6, WaalsKind::AboPacked,
                                                WaalsKind::MoogLogC6, WaalsKind::MoogC6,  WaalsKind::MoogUnsoldFactor};
// "none", "log_gamma6", "abo", "moog_log_c6", "moog_c6", "moog_unsold_factor".
const char* waals_kind_name(WaalsKind kind);
// The kind of a name (case-insensitive), or nothing.
std::optional<WaalsKind> waals_kind_of(std::string_view name);
// The names, comma-separated, for messages.
std::string waals_kind_names();

inline constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();
// The longest wavelength a list may give (Å; 1 cm): beyond it a value is a slip, not a line.
inline constexpr double MAX_LINE_WAVELENGTH = 1.0e8;
// The highest lower-level energy a list may give (eV): every level of a neutral or singly
// ionised atom from Li to U lies below 48 eV (Na II's ionisation energy, 47.29 eV, is the
// highest); a larger EP is a wavenumber in cm^-1 written where eV belong. MOOG lists use the
// same number as their own switch to cm^-1 (moog.cpp).
inline constexpr float MAX_EXCITATION_POTENTIAL = 50.0f;
// Values read as given but warned of (LineList::warnings): no atomic line of interest has a log
// gf above +3 (the strongest resonance lines reach +1) or a neutral or singly ionised lower
// level above 20 eV (lines from such levels lie in the far ultraviolet); a list whose every
// wavelength lies within 200-2600 looks like nanometres (2000-26000 Å) written where ångström
// belong.
inline constexpr float SUSPICIOUS_LOG_GF = 3.0f;
inline constexpr float SUSPICIOUS_EXCITATION_POTENTIAL = 20.0f;
inline constexpr double NANOMETRE_LOOKING_LOW = 200.0, NANOMETRE_LOOKING_HIGH = 2600.0;

struct ListedLine {
  int atomic_number = 0;
  int stage = 0;              // 1 neutral, 2 singly ionised, 3 ... as listed
  double wavelength = 0.0;    // Å, in air (vacuum lists converted above 2000 Å)
  float excitation_potential = 0.0f;  // eV, lower level
  float log_gf = 0.0f;
  float gamma_rad = NO_VALUE;    // log10 radiative damping, s^-1 (VALD Rad., gfall gammaR)
  float gamma_stark = NO_VALUE;  // log10 quadratic Stark per electron at 10^4 K (VALD Stark, gfall gammaS)
  float gamma_waals = NO_VALUE;  // raw value as listed; meaning in waals_kind
  WaalsKind waals_kind = WaalsKind::None;
  float measured_ew = NO_VALUE;  // mÅ (MOOG EW column, CSV ew column)
  float measured_ew_error = NO_VALUE;  // mÅ, its one-sigma uncertainty (CSV ew_error column)
  int source_line = 0;           // 1-based line number in its file
  int file = 0;                  // index into LineList::files
  // Decimals the list writes each value with (-1: not known: an exponent, a conversion), so
  // that outputs echo 5166.28 as the list gives it, not the float's 5166.2799.
  signed char wavelength_decimals = -1;
  signed char ep_decimals = -1;
  signed char log_gf_decimals = -1;
};

// A listed value as text: with the decimals the list gives it, or else the shortest text that
// reads back as the same single-precision value ("5166.28", "-0.40", "1.5e-05").
std::string listed_text(double value, int decimals);
// The wavelength of a line as the list writes it (Å), and as a number (5166.28 exactly as a
// double reads "5166.28"), for outputs that join on it.
std::string wavelength_text(const ListedLine& line);
double listed_wavelength(const ListedLine& line);

struct SkipCount {
  std::string reason;  // "molecule", "blank record", ...
  int count = 0;
  int first_line = 0;  // 1-based line of the first one
  int file = 0;        // index into LineList::files of that first one
};

struct LineList {
  LineListFormat format = LineListFormat::Auto;
  std::vector<ListedLine> lines;
  std::vector<SkipCount> skipped;
  std::vector<std::string> notices;  // "format detected: vald", "vacuum wavelengths converted to air (...)"
  // Values that look like a slip of convention, read as given: "2 lines have log gf above +3
  // (first at FILE:LINE): was gf written where log gf belongs?"
  std::vector<std::string> warnings;
  std::vector<std::filesystem::path> files;  // files read, in order (one, or the band files of a GF directory)
  bool table_rows = false;  // the lines are the rows of a table given in memory (source_line from 0)

  const std::filesystem::path& file_of(const ListedLine& line) const { return files.at(static_cast<std::size_t>(line.file)); }
  // Where a line was listed, for messages: "FILE:LINE", or "row N" of a table.
  std::string location_of(const ListedLine& line) const;
  int skipped_count(const std::string& reason) const;
  void count_skip(const std::string& reason, int line, int file = 0);
};

// A file that cannot be read: what() is "FILE:LINE:COLUMN: message" (LINE and COLUMN 1-based;
// 0 where the whole file is meant, then left out of the text).
class LineListError : public std::runtime_error {
 public:
  LineListError(std::string file, int line, int column, const std::string& message);
  std::string file;
  int line;
  int column;
  std::string message;  // without the location
  // The format could not be told from the content: the front end adds how to name it.
  bool format_unknown = false;
};

struct ReadOptions {
  LineListFormat format = LineListFormat::Auto;
  // gfall only: true for gfallvac (all wavelengths in vacuum). Unset: a file name containing
  // "vac" is taken as gfallvac.
  enum class Medium { FromName, Air, Vacuum } gfall_medium = Medium::FromName;
};

LineList read_line_list(const std::filesystem::path& path, LineListFormat format = LineListFormat::Auto);
LineList read_line_list(const std::filesystem::path& path, const ReadOptions& options);
// The same from bytes in memory (`name` stands for the file in messages and in LineList::files).
LineList read_line_list_text(std::string_view bytes, const std::string& name, const ReadOptions& options = {});

// The format a file or directory is in, judged from its content (never from the name alone);
// LineListError "FILE: cannot tell the format: WHY" when it cannot be placed. A path of "-" is
// standard input; read_line_list reads any input once, whole (pipes and FIFOs work).
LineListFormat detect_format(const std::filesystem::path& path);

// Adds to list.warnings the values that look like a slip of convention (SUSPICIOUS_LOG_GF,
// SUSPICIOUS_EXCITATION_POTENTIAL, nanometres); the readers call it, and so should whoever
// builds a list in memory.
void warn_of_slips(LineList& list);

// The store record of a line: wavelength_nm = float(wavelength / 10.0), computed in double.
LineRecord to_line_record(const ListedLine& line);

// What the computation makes of a line with a set of physics: usable, or why not (for the run
// summary). The classic physics computes the 39 elements of its table, the modern one every
// element He-U with a stable isotope (data/element_table.hpp).
enum class Computability { Usable, ElementOutsideTable, Stage };
Computability computability(const ListedLine& line, Physics physics);

// Why the physics does not compute the lines of element Z ("Li (Z = 3) is computed by the modern
// physics only", "H lines need ..."), for a line that is ElementOutsideTable.
std::string element_refusal(int atomic_number, Physics physics);

// Writes band files dir/GF.35 ... dir/GF.100 (`dir` is the GF directory itself, created if
// absent; every band written, empty ones included): records I2,2X,I1,F8.3,2F6.2 ending in
// CR LF, sorted by wavelength within a band. Lines that cannot be written (outside 3400-9999.99 Å
// as rounded to 0.001 nm, Z > 99 or stage > 9) are left out with a warning each kind; a band of
// more than 10,000 records, or more than 100,000 in all, gets a warning (the interactive program
// reads only the first 10,000 of a band, 100,000 in a run). Throws LineListError when the
// directory cannot be created, io::OutputError when a band file cannot be written (each band
// file is replaced whole, through a temporary file, or left as it was).
void write_gf_directory(const LineList& list, const std::filesystem::path& dir, std::vector<std::string>& warnings);

// CSV with the header wavelength,element,ion,ep,loggf,ew,gamma_rad,gamma_stark,gamma_waals;
// empty cells where there is no value; wavelengths with enough digits to read back exactly.
// Readable again by the Csv reader.
void write_csv(const LineList& list, std::ostream& out);

}  // namespace tavek::formats
