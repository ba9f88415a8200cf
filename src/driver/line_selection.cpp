#include "driver/line_selection.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

#include "formats/periodic_table.hpp"
#include "formats/reader_support.hpp"

namespace tavek {

const char* line_status_name(LineStatus status) {
  switch (status) {
    case LineStatus::Reported: return "reported";
    case LineStatus::FlaggedStrong: return "flagged-strong";
    case LineStatus::BelowCut: return "below-cut";
    case LineStatus::UnusableDepth: return "unusable-depth";
    case LineStatus::Skipped: return "skipped";
    case LineStatus::Emission: return "emission";
  }
  return "?";
}

LineStatus line_status(const LineOutcome& o, float min_ew) {
  if (!o.result.computed) return LineStatus::Skipped;
  if (o.result.optical_depth_unusable) return LineStatus::UnusableDepth;
  if (o.result.model_temperature_falls && o.result.equivalent_width < 0.0f) return LineStatus::Emission;
  if (o.result.skipped_as_weak || !(o.result.equivalent_width > min_ew)) return LineStatus::BelowCut;
  return o.result.strong_line_unresolved ? LineStatus::FlaggedStrong : LineStatus::Reported;
}

bool listed_by_default(const LineOutcome& o, float min_ew) {
  switch (line_status(o, min_ew)) {
    case LineStatus::Reported:
    case LineStatus::FlaggedStrong: return true;
    case LineStatus::Emission: return -o.result.equivalent_width > min_ew;
    default: return false;
  }
}

bool has_width(const LineOutcome& o) {
  return o.result.computed && !o.result.optical_depth_unusable && !o.result.skipped_as_weak;
}

const char* skip_reason(formats::Computability c) {
  switch (c) {
    case formats::Computability::ElementOutsideTable: return "element outside the table";
    case formats::Computability::Stage: return "stage other than 1 or 2";
    case formats::Computability::Usable: break;
  }
  return "not computed";
}

double log_reduced_width(float width_mA, double wavelength_A) {
  return std::log10(width_mA * 1.0e-3 / wavelength_A);
}

LineWindow select_window(std::span<const formats::ListedLine> lines, double lower_a, double upper_a) {
  const float lower = static_cast<float>(lower_a);
  const float upper = static_cast<float>(upper_a);
  LineWindow window;
  for (const formats::ListedLine& line : lines) {
    const LineRecord record = formats::to_line_record(line);
    const float wavelength = record.wavelength_nm * 10.0f;
    if (wavelength < lower || wavelength > upper) continue;
    window.lines.push_back(&line);
    window.records.push_back(record);
  }
  return window;
}

namespace {

constexpr double PHYSICS_LOWER = 3400.0, PHYSICS_UPPER = 10000.0;  // A

std::string symbol_of(int z) { return std::string(formats::element_symbol(z)); }

// Shortest text that reads back as the same float.
std::string float_text(float value) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

}  // namespace

namespace {
// Why a line with a width cannot be used, or nothing.
std::optional<std::string> unusable_reason(const formats::ListedLine& line) {
  switch (formats::computability(line)) {
    case formats::Computability::ElementOutsideTable:
      return symbol_of(line.atomic_number) + " (Z = " + std::to_string(line.atomic_number) +
             ") is not among the elements the program computes";
    case formats::Computability::Stage:
      return "stage " + std::to_string(line.stage) + " of " + symbol_of(line.atomic_number) +
             "; allowed: 1 (neutral) or 2 (singly ionised)";
    case formats::Computability::Usable: break;
  }
  if (line.wavelength < PHYSICS_LOWER || line.wavelength > PHYSICS_UPPER)
    return "wavelength " + float_text(static_cast<float>(line.wavelength)) + " Å; allowed: 3400 to 10000 Å";
  if (!std::isnan(line.measured_ew) && !(line.measured_ew > 0.0f))
    return "equivalent width " + float_text(line.measured_ew) + " mÅ; allowed: a positive number of mÅ";
  return std::nullopt;
}
}  // namespace

MeasuredLines select_measured(const formats::LineList& list, bool strict) {
  MeasuredLines m;
  for (const formats::ListedLine& line : list.lines) {
    if (std::isnan(line.measured_ew)) {
      if (m.without_ew++ == 0) m.first_without_ew = line.source_line;
      continue;
    }
    if (const auto reason = unusable_reason(line)) {
      const std::string where = list.file_of(line).string() + ":" + std::to_string(line.source_line);
      if (strict) throw MeasuredListError(where + ": " + *reason);
      m.skipped.push_back({&line, where, *reason});
      continue;
    }
    m.lines.push_back(&line);
    m.records.push_back(formats::to_line_record(line));
    m.ews.push_back(line.measured_ew);
  }
  return m;
}

formats::ListedLine parse_line_text(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  const std::string expected = "'ELEMENT ION WAVELENGTH EP LOGGF', e.g. 'Fe 1 5250.21 0.12 -4.94'";
  if (words.size() != 5) throw std::invalid_argument("'" + text + "' is not " + expected);
  formats::ListedLine line;
  using formats::detail::parse_double;
  const auto z = parse_double(words[0]);
  line.atomic_number = z ? static_cast<int>(*z) : formats::atomic_number_of(words[0], true);
  if (line.atomic_number <= 0 || (z && *z != std::floor(*z)))
    throw std::invalid_argument("'" + words[0] + "' is not an element symbol or atomic number in '" + text + "'");
  const auto ion = parse_double(words[1]);
  const auto wavelength = parse_double(words[2]);
  const auto ep = formats::detail::parse_float(words[3]);
  const auto log_gf = formats::detail::parse_float(words[4]);
  if (!ion || !wavelength || !ep || !log_gf) throw std::invalid_argument("'" + text + "' is not " + expected);
  if (*ion != 1.0 && *ion != 2.0) throw std::invalid_argument("ion '" + words[1] + "'; allowed: 1 or 2");
  if (*wavelength < PHYSICS_LOWER || *wavelength > PHYSICS_UPPER)
    throw std::invalid_argument("wavelength '" + words[2] + "'; allowed: 3400 to 10000 Å");
  line.stage = static_cast<int>(*ion);
  line.wavelength = *wavelength;
  line.excitation_potential = *ep;
  line.log_gf = *log_gf;
  if (formats::computability(line) != formats::Computability::Usable)
    throw std::invalid_argument("'" + words[0] + "' is not among the elements the program computes");
  return line;
}

}  // namespace tavek
