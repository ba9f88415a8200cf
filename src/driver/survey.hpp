// Abundances of many stars: a survey description (a CSV of stars, each with its measured widths
// and its model) run star by star on worker threads, each star's result a file of its own named
// by its id, a summary and a list of the failures beside them. A star's result is a pure function
// of its inputs (the bytes of its files, its row, the physics and the program's version): the
// same bytes on any machine, with any number of workers, so that a run can be resumed, a result
// whose first line names the checksum of the current inputs being kept as it is.
//
// The description: a header line naming the columns, then one star a line (blank lines and
// lines beginning with '#' are skipped); fields separated by commas, a field holding a comma in
// double quotes. Columns (any order):
//   id      the star's name, also its result file's (letters, digits, '.', '_', '+', '-';
//           not beginning with '.'; not "summary" or "failures")
//   widths  its measured widths: a MOOG list or a CSV, as `tavek abund --measured` reads them
//   model   a built-in model ("dwarf-6000") or a model file (ATLAS9, MARCS, the program's table)
//   teff, logg, mh   or a model of the built-in Castelli & Kurucz grid (K, cgs, dex; mh 0 when
//           empty); the lines' abundances follow its [M/H], as `tavek abund --mh` does
//   vturb   km/s, or empty or "fit" to fit the microturbulence to the Fe I lines
// Relative paths are relative to the description's folder. A row that cannot be run (a file
// missing or unreadable, a number out of range, neither or both models) is a failed star with its
// reason; a header that cannot be read stops the survey (SurveyError at file:line:column).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/equivalent_widths.hpp"

namespace tavek {

class SurveyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One row of a description, as written, with its files' bytes once loaded.
struct SurveyStar {
  int line = 0;          // of the description
  std::string id;
  std::string widths;    // as written
  std::string model;     // as written (a built-in name or a path); empty for a model of the grid
  std::string teff, logg, mh, vturb;  // as written
  std::filesystem::path widths_path;  // resolved against the description's folder
  std::filesystem::path model_path;   // resolved, for a model file; empty otherwise
  std::string problem;   // why the row cannot be run, found on reading it (empty: none)
  bool owns_result = false;  // its id names a file and no earlier row has it: OUTDIR/<id>.csv is its
  // The files' bytes (load_star_inputs): a star can be sent, whole, to another machine.
  std::optional<std::string> widths_bytes;
  std::optional<std::string> model_bytes;  // a model file's
};

struct SurveyOptions {
  PhysicsChoice physics;
  std::string version;  // of the program: part of every checksum
};

// The summary of one star: one row of summary.csv.
struct StarSummary {
  std::string id, status, model, vturb, fe1_h, fe1_lines, fe2_h, fe2_lines, lines, skipped, reason;
};
std::vector<std::string> summary_columns();
std::vector<std::string> summary_fields(const StarSummary& s);

struct StarOutcome {
  std::string status;  // "ok" or "failed"
  std::string reason;  // why it failed (empty when ok)
  std::string checksum;  // of the inputs, 16 hex digits (empty when they could not be read)
  std::string file;    // the result file's bytes (empty when failed)
  StarSummary summary;
};

// The stars of a description; SurveyError at file:line:column for a description that cannot be
// read or a header without the columns it needs. A second row of an id already given gets a problem.
std::vector<SurveyStar> read_survey(const std::filesystem::path& description);
// Reads the star's files into widths_bytes and model_bytes (a problem when one cannot be read).
void load_star_inputs(SurveyStar& star);
// The 64-bit FNV-1a checksum of the star's inputs (loads them first if needed), 16 hex digits;
// empty when the inputs cannot be read.
std::string star_checksum(SurveyStar star, const SurveyOptions& options);
// The star's analysis (loads its inputs first if needed); never throws for a bad star.
StarOutcome run_survey_star(const SurveyStar& star, const SurveyOptions& options);
// The outcome a result file holds when its first line names `checksum`; nothing otherwise.
std::optional<StarOutcome> reusable_outcome(const std::string& file_bytes, const std::string& checksum);
// summary.csv and failures.csv of the outcomes (in description order).
std::string summary_file(const std::vector<StarOutcome>& outcomes);
std::string failures_file(const std::vector<StarOutcome>& outcomes);
// Writes bytes to `path` whole or not at all (a temporary name beside it, then renamed).
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

struct SurveyCounts {
  int computed = 0;  // stars analysed in this run
  int reused = 0;    // results kept from an earlier run with the same inputs
  int failed = 0;
  int total() const { return computed + reused + failed; }
};
// (stars done, stars in all, seconds since the start): called from the worker threads, one at a time.
using SurveyProgress = std::function<void(int done, int total, double elapsed)>;
// The survey on `workers` threads: OUTDIR/<id>.csv for each star that succeeds (a failed star's
// old result removed), then OUTDIR/summary.csv and OUTDIR/failures.csv. SurveyError for a
// description that cannot be read; io::OutputError when a file cannot be written.
SurveyCounts run_survey(const std::filesystem::path& description, const std::filesystem::path& outdir,
                        const SurveyOptions& options, int workers, const SurveyProgress& progress = {});

}  // namespace tavek
