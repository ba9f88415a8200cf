#include "driver/line_selection.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

#include "driver/limits.hpp"
#include "formats/periodic_table.hpp"
#include "formats/reader_support.hpp"
#include "io/number_text.hpp"
#include "numeric/elementary_functions.hpp"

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
  return elementary::log10_double(width_mA * 1.0e-3 / wavelength_A);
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

std::string symbol_of(int z) { return std::string(formats::element_symbol(z)); }


}  // namespace

namespace {
// Why a line with a width cannot be used, or nothing.
std::optional<std::string> unusable_reason(const formats::ListedLine& line, Physics physics) {
  switch (formats::computability(line, physics)) {
    case formats::Computability::ElementOutsideTable: return formats::element_refusal(line.atomic_number, physics);
    case formats::Computability::Stage:
      return "stage " + std::to_string(line.stage) + " of " + symbol_of(line.atomic_number) +
             "; allowed: 1 (neutral) or 2 (singly ionised)";
    case formats::Computability::Usable: break;
  }
  const Limit& range = limits::wavelength_limit(physics);
  if (line.wavelength < range.lower || line.wavelength > range.upper)
    return "wavelength " + io::shortest(static_cast<float>(line.wavelength)) + " Å; allowed: " + range.allowed;
  if (!std::isnan(line.measured_ew) && !(line.measured_ew > 0.0f))
    return "equivalent width " + io::shortest(line.measured_ew) + " mÅ; allowed: a positive number of mÅ";
  return std::nullopt;
}
}  // namespace

MeasuredLines select_measured(const formats::LineList& list, bool strict, Physics physics) {
  MeasuredLines m;
  for (const formats::ListedLine& line : list.lines) {
    if (std::isnan(line.measured_ew)) {
      if (m.without_ew++ == 0) m.first_without_ew = line.source_line;
      continue;
    }
    if (const auto reason = unusable_reason(line, physics)) {
      const std::string where = list.location_of(line);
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

namespace {

// The forms of one line of text, for messages.
const char* const LINE_FORMS =
    "'ELEMENT ION WAVELENGTH EP LOGGF' (e.g. 'Fe 1 5250.21 0.12 -4.94' or 'Fe I 5250.21 0.12 -4.94') or "
    "'SPECIES WAVELENGTH EP LOGGF' with a MOOG species code (e.g. '26.0 5250.21 0.12 -4.94')";

// The atomic number of an element written as a symbol (any case) or a whole number 1..99; 0 if neither.
int element_of(const std::string& word) {
  if (const auto z = formats::detail::parse_double(word))
    return *z >= 1.0 && *z <= formats::MAX_ATOMIC_NUMBER && *z == std::floor(*z) ? static_cast<int>(*z) : 0;
  return formats::atomic_number_of(word, true);
}

// The stage of an ION word: 1 or 2, Roman I or II in any case; 0 if neither.
int stage_of(const std::string& word) {
  const auto n = formats::detail::parse_double(word);
  if (n) return *n == 1.0 || *n == 2.0 ? static_cast<int>(*n) : 0;
  std::string upper = word;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "I" ? 1 : upper == "II" ? 2 : 0;
}

}  // namespace

formats::ListedLine parse_line_text(const std::string& text, Physics physics) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // Four words are a species code and three numbers; a symbol among four is a word missing.
  if ((words.size() != 4 && words.size() != 5) || (words.size() == 4 && !formats::detail::parse_double(words[0])))
    throw std::invalid_argument("'" + text + "' is neither " + LINE_FORMS);
  formats::ListedLine line;
  if (words.size() == 5) {
    line.atomic_number = element_of(words[0]);
    if (line.atomic_number == 0)
      throw std::invalid_argument("'" + words[0] + "' is not an element symbol or an atomic number from 1 to 99 in '" +
                                  text + "'");
    line.stage = stage_of(words[1]);
    if (line.stage == 0) throw std::invalid_argument("ion '" + words[1] + "'; allowed: 1 or 2 (I or II)");
    words.erase(words.begin(), words.begin() + 2);
  } else {
    // MOOG's species code Z.C, as the MOOG reader reads it: the atomic number, then the charge
    // as the first decimal digit (26.0 Fe I, 26.1 Fe II; further digits, an isotope, ignored).
    const std::string& code = words[0];
    const auto species = formats::detail::parse_double(code);  // a number: checked above
    if (!(*species >= 1.0 && *species < formats::MAX_ATOMIC_NUMBER + 1.0))
      throw std::invalid_argument("'" + code + "' is not a MOOG species code of an atom (Z.C, Z from 1 to 99, e.g. 26.0) in '" +
                                  text + "'");
    line.atomic_number = static_cast<int>(std::floor(*species));
    const std::size_t point = code.find('.');
    const bool has_digit = point != std::string::npos && point + 1 < code.size() && std::isdigit(static_cast<unsigned char>(code[point + 1]));
    line.stage = 1 + (has_digit ? code[point + 1] - '0' : 0);
    if (line.stage != 1 && line.stage != 2)
      throw std::invalid_argument("species '" + code + "' is stage " + std::to_string(line.stage) +
                                  "; allowed: 1 or 2 (charge .0 or .1, e.g. 26.0, 26.1)");
    words.erase(words.begin());
  }
  using formats::detail::parse_double;
  const auto wavelength = parse_double(words[0]);
  const auto ep = formats::detail::parse_float(words[1]);
  const auto log_gf = formats::detail::parse_float(words[2]);
  if (!wavelength || !ep || !log_gf) throw std::invalid_argument("'" + text + "' is neither " + LINE_FORMS);
  const Limit& range = limits::wavelength_limit(physics);
  if (*wavelength < range.lower || *wavelength > range.upper)
    throw std::invalid_argument("wavelength '" + words[0] + "'; allowed: " + range.allowed);
  line.wavelength = *wavelength;
  line.excitation_potential = *ep;
  line.log_gf = *log_gf;
  line.wavelength_decimals = static_cast<signed char>(formats::detail::decimals_of(words[0]));
  line.ep_decimals = static_cast<signed char>(formats::detail::decimals_of(words[1]));
  line.log_gf_decimals = static_cast<signed char>(formats::detail::decimals_of(words[2]));
  if (formats::computability(line, physics) != formats::Computability::Usable)
    throw std::invalid_argument(formats::element_refusal(line.atomic_number, physics));
  return line;
}

}  // namespace tavek
