// Reads MOOG line lists (Sneden's MOOG, WRITEnotes "line list" section and the reading code
// Inlines.f / Damping.f): the first line is a title (any text); then one line per transition
// with up to seven numbers: wavelength (Å), species, EP, log gf, damping, D0 (dissociation
// energy, molecules), EW (mÅ). MOOG reads them under FORMAT(7e10.3) (ten columns each;
// columns 71 on are a comment) or, with its freeform option, separated by blanks.
//
// Choices, following MOOG's own reading (Inlines.f):
// - Fixed or free, decided line by line from what the line holds: a line is read in fixed
//   fields when every token of its columns 1-70 lies within one 10-column field and the first
//   four fields are filled; otherwise in free format (4 to 7 numbers, then optional comment
//   words). A number written without a decimal point is read as written (45 is 45 mÅ, not the
//   0.045 of Fortran's implied decimals). One odd line never changes how the others are read.
//   Where fixed lines give a width, a free-format line of 5 or 6 numbers is an error: its last
//   number would be taken as damping (or D0), and whether it is a width cannot be told.
// - Species: integer part Z (100 and above: a molecule such as 606.01213, skipped with a count);
//   first decimal digit the charge (26.0 Fe I, 22.1 Ti II); further digits an isotope (25.0055).
// - EP above 50 anywhere means the column is in cm^-1 for every line (MOOG: "excitation
//   potentials are changed from cm^-1 to eV, if needed"); converted with 8065.544 cm^-1 per eV.
// - log gf: if no value of the column is negative, MOOG (gfstyle 0) takes the column as gf, not
//   log gf; so does this reader (then a value <= 0 is an error). A notice says so.
// - Damping (MOOG Damping.f, dampingopt 0/4): 0 or blank = Unsöld (no value); v < 0 means
//   10^v, which is C6 below 1e-15 (MoogLogC6), gamma6 from 1e-15 to 1e-4 (LogGamma6), above an
//   Unsöld factor (MoogUnsoldFactor); 0 < v < 1e-15 is C6 itself, as published tables print it
//   (2.71e-31; MoogC6); 1e-15 <= v <= 20 an Unsöld factor; v > 20 the ABO sigma.alpha pair
//   (AboPacked). The raw value is kept; `lines convert` shows the kind in its waals_kind column.
// - EW: 0 or blank = none; negative = log10(EW/lambda) (MOOG's "log(RW)"), turned into mÅ.
// - A negative wavelength marks a blend member (MOOG: |lambda|, EW of the line before it).
// - Lines starting with '#' are comments and blank lines are counted as skipped; MOOG itself
//   accepts neither, and reads them as zeros.
#include <algorithm>
#include <array>
#include <cmath>

#include "formats/line_list.hpp"
#include "formats/reader_support.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek::formats::detail {

namespace {
constexpr int FIELD_WIDTH = 10;
constexpr int FIELDS = 7;
constexpr int RECORD_COLUMNS = FIELD_WIDTH * FIELDS;  // 70

struct Number {
  std::string_view text;  // empty: blank fixed-format field / absent free-format value
  int column;
};

struct Raw {
  int line_number;
  Number values[FIELDS];
  bool comment_after = false;  // text after the numbers (fixed: after column 70)
  bool fixed = false;          // read in 10-column fields
};

// Every token of columns 1-70 within one 10-column field, the first four fields filled.
bool fits_fixed(const std::string& line) {
  const std::string_view record = std::string_view(line).substr(0, std::min<std::size_t>(line.size(), RECORD_COLUMNS));
  const auto tokens = split_whitespace(record);
  if (tokens.size() < 4) return false;
  for (const Token& t : tokens) {
    const int first = t.column - 1;
    const int last = first + static_cast<int>(t.text.size()) - 1;
    if (first / FIELD_WIDTH != last / FIELD_WIDTH) return false;
  }
  // the first four fields (wavelength, species, EP, log gf) must be filled
  for (int k = 0; k < 4; ++k) {
    const std::size_t start = static_cast<std::size_t>(k * FIELD_WIDTH);
    if (start >= record.size() || is_blank(record.substr(start, FIELD_WIDTH))) return false;
  }
  return true;
}

Raw split_fixed(const std::string& line, int line_number) {
  Raw r{line_number, {}, false};
  for (int k = 0; k < FIELDS; ++k) {
    const std::size_t start = static_cast<std::size_t>(k * FIELD_WIDTH);
    if (start >= line.size()) break;
    const std::string_view f = std::string_view(line).substr(start, FIELD_WIDTH);
    const auto tokens = split_whitespace(f);
    if (!tokens.empty()) r.values[k] = {trim(f), static_cast<int>(start) + tokens.front().column};
  }
  r.comment_after = line.size() > static_cast<std::size_t>(RECORD_COLUMNS) &&
                    !is_blank(std::string_view(line).substr(RECORD_COLUMNS));
  return r;
}

Raw split_free(const std::string& line, int line_number, const std::string& file) {
  Raw r{line_number, {}, false};
  const auto tokens = split_whitespace(line);
  std::size_t k = 0;
  for (; k < tokens.size() && k < static_cast<std::size_t>(FIELDS); ++k) {
    if (!parse_double(tokens[k].text)) break;
    r.values[k] = {tokens[k].text, tokens[k].column};
  }
  if (k < 4) {
    const int column = k < tokens.size() ? tokens[k].column : static_cast<int>(line.size()) + 1;
    fail(file, line_number, column,
         k < tokens.size() ? "malformed number \"" + std::string(tokens[k].text) + "\" (wavelength, species, EP and log gf expected)"
                           : "wavelength, species, EP and log gf expected");
  }
  if (k < tokens.size()) {
    if (parse_double(tokens[k].text)) fail(file, line_number, tokens[k].column, "more than 7 numbers on a MOOG line");
    r.comment_after = true;
  }
  return r;
}

double value_of(const Number& n, const std::string& file, int line_number, const char* what) {
  if (n.text.empty()) return 0.0;
  return number_field(n.text, {file, line_number, n.column}, what);
}

float float_of(const Number& n, const std::string& file, int line_number, const char* what) {
  return float_field(n.text, {file, line_number, n.column}, what);
}

WaalsKind moog_waals_kind(double v) {
  if (v == 0.0) return WaalsKind::None;
  if (v > 20.0) return WaalsKind::AboPacked;
  if (v > 0.0) return v < 1.0e-15 ? WaalsKind::MoogC6 : WaalsKind::MoogUnsoldFactor;
  if (v < -15.0) return WaalsKind::MoogLogC6;
  if (v < -4.0) return WaalsKind::LogGamma6;
  return WaalsKind::MoogUnsoldFactor;  // 10^v >= 1e-4: a factor
}
}  // namespace

bool recognise_moog(const TextFile& text, std::string&) {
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

void read_moog(const TextFile& text, const ReadOptions&, LineList& list) {
  const std::string& file = text.name;
  if (text.lines.empty()) fail(file, 1, 1, "empty file (a MOOG list starts with a title line)");

  std::vector<std::size_t> data;  // indices of transition lines
  for (std::size_t i = 1; i < text.lines.size(); ++i) {
    const std::string& line = text.lines[i];
    if (is_blank(line)) {
      list.count_skip("blank line", static_cast<int>(i) + 1);
    } else if (trim(line).front() == '#') {
      list.count_skip("comment line", static_cast<int>(i) + 1);
    } else {
      data.push_back(i);
    }
  }
  std::vector<Raw> raws;
  raws.reserve(data.size());
  int comments_fixed = 0, comments_free = 0, fixed_lines = 0;
  for (std::size_t i : data) {
    const int line_number = static_cast<int>(i) + 1;
    const bool fixed = fits_fixed(text.lines[i]);
    fixed_lines += fixed;
    raws.push_back(fixed ? split_fixed(text.lines[i], line_number) : split_free(text.lines[i], line_number, file));
    raws.back().fixed = fixed;
    if (raws.back().comment_after) ++(fixed ? comments_fixed : comments_free);
  }
  const int free_lines = static_cast<int>(raws.size()) - fixed_lines;
  if (fixed_lines > 0 && free_lines == 0) list.notices.push_back("MOOG fixed format (7e10.3, ten columns a field)");
  else if (free_lines > 0 && fixed_lines == 0) list.notices.push_back("MOOG free format (numbers separated by blanks)");
  else if (!raws.empty())
    list.notices.push_back("MOOG: " + std::to_string(fixed_lines) + " lines in fixed format (7e10.3, ten columns a field), " +
                           std::to_string(free_lines) + " in free format (numbers separated by blanks)");
  // Widths in fixed fields elsewhere: a free line of 5 or 6 numbers cannot say whether its last
  // is one (in a list read all free, it is damping or D0, as MOOG reads it).
  const auto has_width = [](const Raw& r) { return !r.values[6].text.empty(); };
  if (std::any_of(raws.begin(), raws.end(), [&](const Raw& r) { return r.fixed && has_width(r); })) {
    for (const Raw& r : raws) {
      if (r.fixed || has_width(r) || r.values[4].text.empty()) continue;
      const Number& last = r.values[5].text.empty() ? r.values[4] : r.values[5];
      fail(file, r.line_number, last.column,
           "free-format line of " + std::string(r.values[5].text.empty() ? "5" : "6") + " numbers in a list with widths: \"" +
               std::string(last.text) + "\" would be read as " + (r.values[5].text.empty() ? "damping" : "D0") +
               ", not as the width; align the numbers in 10-column fields or write damping and D0 (0) before the width");
    }
  }

  // Whole-list decisions, as MOOG makes them: EP in cm^-1? gf or log gf?
  bool ep_in_cm1 = false, any_negative_gf = false;
  std::vector<std::array<double, FIELDS>> values(raws.size());
  static const char* const NAMES[FIELDS] = {"wavelength", "species", "EP", "log gf", "damping", "D0", "EW"};
  for (std::size_t j = 0; j < raws.size(); ++j) {
    for (int k = 0; k < FIELDS; ++k) values[j][k] = value_of(raws[j].values[k], file, raws[j].line_number, NAMES[k]);
    if (values[j][2] > MAX_EXCITATION_POTENTIAL) ep_in_cm1 = true;
    if (values[j][3] < 0.0) any_negative_gf = true;
  }
  if (ep_in_cm1) list.notices.push_back("MOOG: an EP above 50, so EPs read in cm^-1 and converted to eV (1 eV = 8065.544 cm^-1)");
  if (!raws.empty() && !any_negative_gf)
    list.notices.push_back("MOOG: no negative value in the gf column, so it is read as gf (MOOG gfstyle 0) and turned into log gf");

  int blends = 0;
  float previous_ew = NO_VALUE;
  for (std::size_t j = 0; j < raws.size(); ++j) {
    const Raw& r = raws[j];
    const auto& v = values[j];
    // Species: Z, then the first decimal digit is the charge.
    const std::string_view species = r.values[1].text;
    const std::size_t point = species.find('.');
    const double zd = std::floor(v[1]);
    if (!(v[1] >= 1.0) || zd > 1.0e6) fail(file, r.line_number, r.values[1].column, "malformed species \"" + std::string(species) + "\"");
    const int z = static_cast<int>(zd);
    if (z >= 100) {
      list.count_skip("molecule", r.line_number);
      continue;
    }
    int charge = 0;
    if (point != std::string_view::npos && point + 1 < species.size() && species[point + 1] >= '0' && species[point + 1] <= '9')
      charge = species[point + 1] - '0';
    ListedLine out;
    out.atomic_number = z;
    out.stage = charge + 1;
    double wl = v[0];
    bool blend_member = false;
    if (wl < 0.0) {
      wl = -wl;
      blend_member = true;
      ++blends;
    }
    if (!(wl > 0.0)) fail(file, r.line_number, r.values[0].column, "wavelength must not be 0");
    out.wavelength = wl;
    out.excitation_potential = ep_in_cm1 ? float_value(v[2] / CM1_PER_EV, {file, r.line_number, r.values[2].column}, "EP")
                                         : float_of(r.values[2], file, r.line_number, "EP");
    if (any_negative_gf) {
      out.log_gf = float_of(r.values[3], file, r.line_number, "log gf");
    } else {
      if (!(v[3] > 0.0)) fail(file, r.line_number, r.values[3].column, "gf must be positive when the column holds gf (no negative value in it)");
      out.log_gf = static_cast<float>(elementary::log10_double(v[3]));
    }
    if (v[4] != 0.0) {
      out.gamma_waals = float_of(r.values[4], file, r.line_number, "damping");
      out.waals_kind = moog_waals_kind(v[4]);
    }
    if (v[6] > 0.0) out.measured_ew = float_of(r.values[6], file, r.line_number, "EW");
    else if (v[6] < 0.0)
      out.measured_ew = float_value(elementary::exp10_double(v[6]) * wl * 1000.0, {file, r.line_number, r.values[6].column}, "EW");
    if (blend_member) out.measured_ew = previous_ew;
    previous_ew = out.measured_ew;
    out.wavelength_decimals = static_cast<signed char>(decimals_of(r.values[0].text));
    out.ep_decimals = static_cast<signed char>(ep_in_cm1 ? CONVERTED_EP_DECIMALS : decimals_of(r.values[2].text));
    out.log_gf_decimals = static_cast<signed char>(any_negative_gf ? decimals_of(r.values[3].text) : COMPUTED_LOG_GF_DECIMALS);
    out.source_line = r.line_number;
    list.lines.push_back(out);
  }
  if (comments_fixed > 0)
    list.notices.push_back(std::to_string(comments_fixed) + " lines with text after column 70 (a comment in MOOG's 7e10.3 record)");
  if (comments_free > 0) list.notices.push_back(std::to_string(comments_free) + " lines with comment words after the numbers");
  if (blends > 0) list.notices.push_back(std::to_string(blends) + " blend members (negative wavelength) given the EW of their first line");
}

}  // namespace tavek::formats::detail
