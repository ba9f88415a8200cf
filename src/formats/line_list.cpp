// Entry point of the format readers: picks the reader (or detects the format), and the small
// shared pieces of the public API (errors, skip counts, store records, computability).
#include "formats/line_list.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data/element_table.hpp"
#include "formats/periodic_table.hpp"
#include "formats/reader_support.hpp"
#include "io/number_text.hpp"

namespace tavek::formats {

const LineListFormatRow* format_row(LineListFormat format) {
  for (const LineListFormatRow& row : LINE_LIST_FORMATS)
    if (row.format == format) return &row;
  return nullptr;
}

const char* format_name(LineListFormat format) {
  const LineListFormatRow* row = format_row(format);
  return row ? row->name : "auto";
}

const char* waals_kind_name(WaalsKind kind) {
  switch (kind) {
    case WaalsKind::None: return "none";
    case WaalsKind::LogGamma6: return "log_gamma6";
    case WaalsKind::AboPacked: return "abo";
    case WaalsKind::MoogLogC6: return "moog_log_c6";
    case WaalsKind::MoogC6: return "moog_c6";
    case WaalsKind::MoogUnsoldFactor: return "moog_unsold_factor";
  }
  return "?";
}

std::optional<WaalsKind> waals_kind_of(std::string_view name) {
  for (WaalsKind kind : ALL_WAALS_KINDS) {
    const std::string_view known = waals_kind_name(kind);
    if (known.size() == name.size() &&
        std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return kind;
  }
  return std::nullopt;
}

std::string waals_kind_names() {
  std::string names;
  for (WaalsKind kind : ALL_WAALS_KINDS) names += (names.empty() ? "" : ", ") + std::string(waals_kind_name(kind));
  return names;
}

int LineList::skipped_count(const std::string& reason) const {
  for (const SkipCount& s : skipped)
    if (s.reason == reason) return s.count;
  return 0;
}

void LineList::count_skip(const std::string& reason, int line, int file_index) {
  for (SkipCount& s : skipped) {
    if (s.reason == reason) {
      ++s.count;
      return;
    }
  }
  skipped.push_back({reason, 1, line, file_index});
}

namespace detail {
std::string location_text(const std::string& file, int line, int column, const std::string& message) {
  std::string s = file;
  if (line > 0) {
    s.append(1, ':').append(std::to_string(line));
    if (column > 0) s.append(1, ':').append(std::to_string(column));
  }
  s.append(": ").append(message);
  return s;
}
}  // namespace detail

LineListError::LineListError(std::string file_name, int line_number, int column_number, const std::string& text)
    : std::runtime_error(detail::location_text(file_name, line_number, column_number, text)),
      file(std::move(file_name)),
      line(line_number),
      column(column_number),
      message(text) {}

namespace {
// Values no line has, whatever the format: refused with the line's location rather than
// computed into a width (a negative EP makes a line absurdly strong).
void check_values(const LineList& list) {
  for (const ListedLine& line : list.lines) {
    const auto fail = [&](const std::string& message) {
      detail::fail(detail::is_standard_input(list.file_of(line)) ? "standard input" : list.file_of(line).string(),
                   line.source_line, 0, message);
    };
    if (line.excitation_potential < 0.0f)
      fail("EP " + detail::number_text(line.excitation_potential) + " eV is negative (the lower level's excitation energy)");
    if (line.stage <= 2 && line.excitation_potential > MAX_EXCITATION_POTENTIAL)
      fail("EP " + listed_text(line.excitation_potential, line.ep_decimals) + " eV is beyond " +
           detail::number_text(MAX_EXCITATION_POTENTIAL) +
           " eV, above every level of a neutral or singly ionised atom: was it written in cm^-1? (1 eV = 8065.544 "
           "cm^-1; give EP in eV)");
    if (!(line.wavelength > 0.0))
      fail("wavelength " + detail::number_text(line.wavelength) + " Å is not positive");
    if (!(line.wavelength <= MAX_LINE_WAVELENGTH))
      fail("wavelength " + detail::number_text(line.wavelength) + " Å is beyond " + detail::number_text(MAX_LINE_WAVELENGTH) + " Å");
    if (line.measured_ew < 0.0f) fail("equivalent width " + detail::number_text(line.measured_ew) + " mÅ is negative");
    if (line.measured_ew_error < 0.0f)
      fail("equivalent width uncertainty " + detail::number_text(line.measured_ew_error) + " mÅ is negative");
  }
}

LineList read_text(const detail::TextFile& text, const ReadOptions& options, LineList list);

}  // namespace

void warn_of_slips(LineList& list) {
  struct Slip {
    int count = 0;
    const ListedLine* first = nullptr;
    void add(const ListedLine& line) { first = count++ == 0 ? &line : first; }
  } log_gf, ep;
  bool all_nanometre_like = !list.lines.empty();
  for (const ListedLine& line : list.lines) {
    if (line.log_gf > SUSPICIOUS_LOG_GF) log_gf.add(line);
    if (line.stage <= 2 && line.excitation_potential > SUSPICIOUS_EXCITATION_POTENTIAL) ep.add(line);
    all_nanometre_like = all_nanometre_like && line.wavelength >= NANOMETRE_LOOKING_LOW && line.wavelength <= NANOMETRE_LOOKING_HIGH;
  }
  const auto lines = [](int n) { return std::to_string(n) + (n == 1 ? " line has" : " lines have"); };
  if (log_gf.count > 0)
    list.warnings.push_back(lines(log_gf.count) + " log gf above +" + detail::number_text(SUSPICIOUS_LOG_GF) + " (first at " +
                            list.location_of(*log_gf.first) + "): was gf written where log gf belongs?");
  if (ep.count > 0)
    list.warnings.push_back(lines(ep.count) + " an EP above " + detail::number_text(SUSPICIOUS_EXCITATION_POTENTIAL) +
                            " eV (first at " + list.location_of(*ep.first) +
                            "): was it written in another unit (cm^-1 / 8065.544 is eV)?");
  if (all_nanometre_like)
    list.warnings.push_back("every wavelength lies between " + detail::number_text(NANOMETRE_LOOKING_LOW) + " and " +
                            detail::number_text(NANOMETRE_LOOKING_HIGH) +
                            " Å, in the far ultraviolet: were they written in nm (1 nm = 10 Å)?");
}

LineList read_line_list(const std::filesystem::path& path, LineListFormat format) {
  ReadOptions options;
  options.format = format;
  return read_line_list(path, options);
}

LineList read_line_list(const std::filesystem::path& path, const ReadOptions& options) {
  LineList list;
  list.files.push_back(path);
  LineListFormat format = options.format;
  std::error_code ec;
  if (!detail::is_standard_input(path)) {
    if (!std::filesystem::exists(path, ec)) detail::fail(path.string(), 0, 0, "no such file or directory");
    if (std::filesystem::is_directory(path, ec)) {
      if (format == LineListFormat::Auto) {
        format = detect_format(path);
        list.notices.push_back(std::string("format detected: ") + format_name(format));
      }
      const LineListFormatRow& row = *format_row(format);
      if (!row.read_directory)
        detail::fail(path.string(), 0, 0, std::string("is a directory; a ") + row.name + " list is a file");
      list.format = format;
      row.read_directory(path, list);
      return list;
    }
  }
  // Read once: detection and reading work on the same bytes (a pipe cannot be read twice).
  return read_text(detail::read_text_file(path), options, std::move(list));
}

LineList read_line_list_text(std::string_view bytes, const std::string& name, const ReadOptions& options) {
  LineList list;
  list.files.push_back(name);
  detail::refuse_binary(bytes, name);
  return read_text(detail::split_text(bytes, name), options, std::move(list));
}

namespace {
LineList read_text(const detail::TextFile& text, const ReadOptions& options, LineList list) {
  LineListFormat format = options.format;
  if (format == LineListFormat::Auto) {
    format = detail::detect(text);
    list.notices.push_back(std::string("format detected: ") + format_name(format));
  }
  list.format = format;
  format_row(format)->read(text, options, list);
  check_values(list);
  warn_of_slips(list);
  return list;
}
}  // namespace

std::string listed_text(double value, int decimals) {
  if (decimals >= 0 && decimals <= 12 && std::fabs(value) < 1.0e15) return io::fixed(value, decimals);
  return io::shortest(static_cast<float>(value));
}

std::string LineList::location_of(const ListedLine& line) const {
  if (table_rows) return "row " + std::to_string(line.source_line);
  return file_of(line).string() + ":" + std::to_string(line.source_line);
}

std::string wavelength_text(const ListedLine& line) { return listed_text(line.wavelength, line.wavelength_decimals); }

double listed_wavelength(const ListedLine& line) { return std::strtod(wavelength_text(line).c_str(), nullptr); }

LineRecord to_line_record(const ListedLine& line) {
  LineRecord r;
  r.atomic_number = line.atomic_number;
  r.stage = line.stage;
  r.wavelength_nm = static_cast<float>(line.wavelength / 10.0);
  r.excitation_potential = line.excitation_potential;
  r.log_gf = line.log_gf;
  r.damping = {line.gamma_rad, line.gamma_stark, line.gamma_waals, line.waals_kind};
  return r;
}

Computability computability(const ListedLine& line, Physics physics) {
  if (!find_element(builtin_element_table(), line.atomic_number, physics)) return Computability::ElementOutsideTable;
  if (line.stage != 1 && line.stage != 2) return Computability::Stage;
  return Computability::Usable;
}

std::string element_refusal(int atomic_number, Physics physics) {
  const std::string element = std::string(element_symbol(atomic_number)) + " (Z = " + std::to_string(atomic_number) + ")";
  if (atomic_number == 1)
    return element + " is not computed: its lines need Stark-broadened profiles, not a Voigt profile, and its "
                     "abundance is the scale's reference";
  if (physics == Physics::Classic && find_element(builtin_element_table(), atomic_number, Physics::Modern))
    return element + " is computed by the modern physics only";
  if (atomic_number >= 1 && atomic_number <= 92)
    return element + " is not computed: it has no stable isotope and no solar abundance";
  return element + " is not among the elements the program computes";
}

}  // namespace tavek::formats
