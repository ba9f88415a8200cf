// Internal helpers shared by the format readers: whole-file reading, whitespace tokens with
// their columns, number parsing of list text (double / float, correctly rounded), errors with
// file:line:column, and the per-format reader entry points.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/line_list.hpp"

namespace tavek::formats::detail {

// 1 eV in cm^-1 (CODATA: 8065.544 cm^-1 per eV), for lower-level energies given as wavenumbers.
inline constexpr double CM1_PER_EV = 8065.544;

struct TextFile {
  std::string name;                // the path as given, for messages
  std::vector<std::string> lines;  // without line ends (CR LF or LF)
};

// The records of a text file (io::read_record: a CR before the LF dropped), all of them or the
// first `max_lines`. Throws LineListError (FILE: cannot open) when it cannot be opened.
TextFile read_text_file(const std::filesystem::path& path, std::size_t max_lines = SIZE_MAX);

[[noreturn]] void fail(const std::string& file, int line, int column, const std::string& message);
// "FILE:LINE:COLUMN: message", LINE and COLUMN left out where 0 (the what() of the readers' errors).
std::string location_text(const std::string& file, int line, int column, const std::string& message);

struct Token {
  std::string_view text;
  int column;  // 1-based column of its first character
};
std::vector<Token> split_whitespace(std::string_view line);

std::string_view trim(std::string_view s);
// The first word of a VALD column heading: "Elm", or "Species" abbreviated to at
// least four letters, followed by "Ion" (the species column of the extraction).
bool is_species_heading_word(std::string_view word);
bool is_blank(std::string_view s);

// A whole token as a number: optional sign, digits with at most one point, optional exponent
// (E, e, D or d; the Fortran D too). Nothing else, no inf/nan. Blank is not a number.
std::optional<double> parse_double(std::string_view text);
std::optional<float> parse_float(std::string_view text);

// The reader of each format; `list.files` already holds the path at index 0 (the GF reader
// replaces it by the band files of a directory).
void read_gf(const std::filesystem::path& path, LineList& list);
void read_vald(const std::filesystem::path& path, LineList& list);
void read_gfall(const std::filesystem::path& path, bool vacuum, LineList& list);
void read_moog(const std::filesystem::path& path, LineList& list);
void read_csv(const std::filesystem::path& path, LineList& list);

// The band files (GF.<k>) of a GF directory, or of the GF subdirectory of `path`, sorted by
// k; empty when there are none.
std::vector<std::pair<int, std::filesystem::path>> gf_band_files(const std::filesystem::path& path);

}  // namespace tavek::formats::detail
