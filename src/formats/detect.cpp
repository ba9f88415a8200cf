// Tells the format of a line list from its content (the "auto" format), never from its name:
//   directory                          -> gf (it must hold GF.<k> band files, or a GF subdirectory)
// (a file is read once, whole; detection looks at its head)
//   a VALD column heading (species column, "Ion", then WL_air(...) or WL_vac(...)) in the first 60 lines -> vald
//   first non-comment line a CSV header naming wavelength,element,ion,ep,loggf -> csv
//     (a header naming wavelength but not all of the others: an error naming the missing ones)
//   first (up to 5) non-blank lines 160-column gfall records       -> gfall
//   first (up to 5) non-blank lines GF records (I2,2X,I1,F8.3,2F6.2) -> gf
//   title line, then (up to 5) lines of 4..7 numbers whose second is a species code with a
//   decimal point (26.0, 606.01213)                                -> moog
// Anything else: LineListError "FILE: cannot tell the format: ..." saying what was looked for;
// the command that prints it adds the option that names a format.
#include <algorithm>
#include <cctype>

#include "formats/line_list.hpp"
#include "formats/reader_support.hpp"
#include "io/layout.hpp"

namespace tavek::formats {

namespace {
constexpr int SAMPLE_LINES = 5;

std::vector<std::string> first_nonblank(const detail::TextFile& text, std::size_t from, int count) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < text.lines.size() && static_cast<int>(out.size()) < count; ++i)
    if (!detail::is_blank(text.lines[i])) out.push_back(text.lines[i]);
  return out;
}

bool looks_vald(const detail::TextFile& text) {
  for (std::size_t i = 0; i < text.lines.size() && i < 60; ++i) {
    const std::string_view t = detail::trim(text.lines[i]);
    const auto words = detail::split_whitespace(t);
    const bool heading_start =
        words.size() >= 2 && detail::is_species_heading_word(words[0].text) && words[1].text == "Ion";
    if (heading_start && (t.find("WL_air(") != std::string_view::npos || t.find("WL_vac(") != std::string_view::npos)) return true;
  }
  return false;
}

// A first non-comment line that names wavelength and element among comma-separated names is
// meant as a CSV header: true when it names every required column, else false with `why`
// naming the missing ones (and the columns it has).
bool looks_csv(const detail::TextFile& text, std::string& why) {
  for (const std::string& line : text.lines) {
    if (detail::is_blank(line) || detail::trim(line).front() == '#') continue;
    if (line.find(',') == std::string::npos) return false;
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = line.find(',', start);
      std::string_view name = detail::trim(std::string_view(line).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      names.push_back(detail::csv_column_key(name));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    const auto named = [&](std::string_view key) { return std::find(names.begin(), names.end(), key) != names.end(); };
    if (!named("wavelength")) return false;
    std::string missing;
    for (const std::string_view required : detail::CSV_REQUIRED_COLUMNS)
      if (!named(required)) missing += (missing.empty() ? "" : ", ") + std::string(required);
    if (missing.empty()) return true;
    why = "a CSV header without the column" + std::string(missing.find(',') == std::string::npos ? " " : "s ") + missing +
          " (required: wavelength, element, ion, ep, loggf; log_gf and log gf are read as loggf)";
    return false;
  }
  return false;
}

bool number_in(const std::string& line, std::size_t first, std::size_t width) {
  if (line.size() < first + width) return false;
  return detail::parse_double(detail::trim(std::string_view(line).substr(first, width))).has_value();
}

bool looks_gfall(const std::vector<std::string>& lines) {
  if (lines.empty()) return false;
  for (const std::string& l : lines) {
    if (l.size() < 98) return false;
    // wavelength, log gf, code (ZZ.II: point at column 22), E, E', gammas
    if (!number_in(l, 0, 11) || !number_in(l, 11, 7) || !number_in(l, 18, 6) || l[21] != '.') return false;
    if (!number_in(l, 24, 12) || !number_in(l, 52, 12)) return false;
  }
  return true;
}

bool looks_gf(const std::vector<std::string>& lines) {
  static const io::Layout layout("I2,2X,I1,F8.3,2F6.2");
  if (lines.empty()) return false;
  for (const std::string& l : lines) {
    if (l.size() > 25 && !detail::is_blank(std::string_view(l).substr(25))) return false;
    if (l.size() < 14 || !detail::is_blank(std::string_view(l).substr(2, 2)) || l[9] != '.') return false;
    io::ReadValue v[5];
    try {
      layout.read(l, v);
    } catch (const io::FieldConversionError&) {
      return false;
    }
    if (v[0].integer < 1 || v[1].integer < 0) return false;
  }
  return true;
}

bool looks_moog(const detail::TextFile& text) {
  if (text.lines.size() < 2) return false;
  const auto lines = first_nonblank(text, 1, SAMPLE_LINES);
  if (lines.empty()) return false;
  for (const std::string& l : lines) {
    const auto tokens = detail::split_whitespace(l);
    std::size_t numbers = 0;
    while (numbers < tokens.size() && detail::parse_double(tokens[numbers].text)) ++numbers;
    if (numbers < 4) return false;
    if (tokens[1].text.find('.') == std::string_view::npos) return false;
  }
  return true;
}
}  // namespace

namespace detail {
LineListFormat format_of(const TextFile& text, std::string& why) {
  if (looks_vald(text)) return LineListFormat::Vald;
  if (looks_csv(text, why)) return LineListFormat::Csv;
  if (!why.empty()) return LineListFormat::Auto;  // a CSV header that lacks a required column
  const auto sample = first_nonblank(text, 0, SAMPLE_LINES);
  if (looks_gfall(sample)) return LineListFormat::Gfall;
  if (looks_gf(sample)) return LineListFormat::Gf;
  if (looks_moog(text)) return LineListFormat::Moog;
  why = "no VALD column heading (WL_air(...) or WL_vac(...)), no CSV header, and the first lines are neither "
        "160-column gfall records, GF records (I2,2X,I1,F8.3,2F6.2) nor a MOOG title with lines of "
        "wavelength, species, EP and log gf";
  return LineListFormat::Auto;
}
}  // namespace detail

LineListFormat detect_format(const std::filesystem::path& path) {
  std::error_code ec;
  if (!detail::is_standard_input(path) && std::filesystem::is_directory(path, ec)) {
    if (!detail::gf_band_files(path).empty()) return LineListFormat::Gf;
    LineListError e(path.string(), 0, 0, "cannot tell the format: a directory without GF.<k> band files (nor a GF subdirectory)");
    e.format_unknown = true;
    throw e;
  }
  return detail::detect(detail::read_text_file(path));
}

LineListFormat detail::detect(const TextFile& text) {
  std::string why;
  const LineListFormat format = detail::format_of(text, why);
  if (format == LineListFormat::Auto) {
    LineListError e(text.name, 0, 0, "cannot tell the format: " + why);
    e.format_unknown = true;
    throw e;
  }
  return format;
}

}  // namespace tavek::formats
