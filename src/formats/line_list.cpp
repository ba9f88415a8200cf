// Entry point of the format readers: picks the reader (or detects the format), and the small
// shared pieces of the public API (errors, skip counts, store records, computability).
#include "formats/line_list.hpp"

#include "data/element_table.hpp"
#include "formats/reader_support.hpp"

namespace tavek::formats {

const char* format_name(LineListFormat format) {
  switch (format) {
    case LineListFormat::Auto: return "auto";
    case LineListFormat::Gf: return "gf";
    case LineListFormat::Vald: return "vald";
    case LineListFormat::Gfall: return "gfall";
    case LineListFormat::Moog: return "moog";
    case LineListFormat::Csv: return "csv";
  }
  return "?";
}

const char* waals_kind_name(WaalsKind kind) {
  switch (kind) {
    case WaalsKind::None: return "none";
    case WaalsKind::LogGamma6: return "log_gamma6";
    case WaalsKind::AboPacked: return "abo";
    case WaalsKind::MoogLogC6: return "moog_log_c6";
    case WaalsKind::MoogUnsoldFactor: return "moog_unsold_factor";
  }
  return "?";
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

LineList read_line_list(const std::filesystem::path& path, LineListFormat format) {
  ReadOptions options;
  options.format = format;
  return read_line_list(path, options);
}

LineList read_line_list(const std::filesystem::path& path, const ReadOptions& options) {
  LineList list;
  list.files.push_back(path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) detail::fail(path.string(), 0, 0, "no such file or directory");
  LineListFormat format = options.format;
  if (format == LineListFormat::Auto) {
    format = detect_format(path);
    list.notices.push_back(std::string("format detected: ") + format_name(format));
  }
  list.format = format;
  if (format != LineListFormat::Gf && std::filesystem::is_directory(path, ec))
    detail::fail(path.string(), 0, 0, std::string("is a directory; a ") + format_name(format) + " list is a file");
  switch (format) {
    case LineListFormat::Gf: detail::read_gf(path, list); break;
    case LineListFormat::Vald: detail::read_vald(path, list); break;
    case LineListFormat::Gfall: {
      bool vacuum = options.gfall_medium == ReadOptions::Medium::Vacuum;
      if (options.gfall_medium == ReadOptions::Medium::FromName)
        vacuum = path.filename().string().find("vac") != std::string::npos;
      detail::read_gfall(path, vacuum, list);
      break;
    }
    case LineListFormat::Moog: detail::read_moog(path, list); break;
    case LineListFormat::Csv: detail::read_csv(path, list); break;
    case LineListFormat::Auto: break;
  }
  return list;
}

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

Computability computability(const ListedLine& line) {
  if (!find_element(builtin_element_table(), line.atomic_number)) return Computability::ElementOutsideTable;
  if (line.stage != 1 && line.stage != 2) return Computability::Stage;
  return Computability::Usable;
}

}  // namespace tavek::formats
