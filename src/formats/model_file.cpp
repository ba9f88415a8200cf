// Entry point of the model-file readers: the format (given or detected from the content), the
// reader, the checks every format shares, and the writer of the program's own table.
#include "formats/model_file.hpp"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <ostream>

#include "formats/model_reader_support.hpp"
#include "io/number_text.hpp"

namespace tavek::formats {

const char* model_format_name(ModelFormat format) {
  switch (format) {
    case ModelFormat::Auto: return "auto";
    case ModelFormat::Atlas9: return "atlas9";
    case ModelFormat::Marcs: return "marcs";
    case ModelFormat::Tavek: return "tavek";
  }
  return "?";
}

ModelFileError::ModelFileError(std::string file_name, int line_number, int column_number, const std::string& text)
    : std::runtime_error(detail::location_text(file_name, line_number, column_number, text)),
      file(std::move(file_name)),
      line(line_number),
      column(column_number),
      message(text) {}

namespace model_detail {

void fail(const std::string& file, int line, int column, const std::string& message) {
  throw ModelFileError(file, line, column, message);
}

float number_at(const detail::TextFile& text, int line_index, const std::vector<detail::Token>& tokens,
                std::size_t index, const std::string& what) {
  if (index >= tokens.size())
    fail(text.name, line_index + 1, static_cast<int>(text.lines[line_index].size()) + 1, what + " is missing");
  const auto value = detail::parse_float(tokens[index].text);
  if (!value)
    fail(text.name, line_index + 1, tokens[index].column,
         what + ": '" + std::string(tokens[index].text) + "' is not a number");
  return *value;
}

void require_positive(const detail::TextFile& text, int line_index, const detail::Token& token, float value,
                      const std::string& what) {
  if (!(value > 0.0f) || !std::isfinite(value))
    fail(text.name, line_index + 1, token.column, what + " must be positive, not " + std::string(token.text));
}

void require_increasing(const detail::TextFile& text, int line_index, const detail::Token& token, float value,
                        const std::vector<float>& previous, const std::string& what) {
  if (!previous.empty() && !(value > previous.back()))
    fail(text.name, line_index + 1, token.column,
         what + " " + std::string(token.text) + " does not increase from the layer above: the depth is not monotonic");
}

}  // namespace model_detail

namespace {

constexpr std::size_t DETECT_LINES = 60;

bool is_tavek_heading(const std::vector<detail::Token>& t) {
  return t.size() == 4 && t[0].text == "depth" && t[1].text == "log_tau5000" && t[2].text == "T" &&
         t[3].text == "log_Ne";
}

ModelFormat format_of(const detail::TextFile& text) {
  for (std::size_t i = 0; i < text.lines.size() && i < DETECT_LINES; ++i) {
    const std::string& line = text.lines[i];
    const auto t = detail::split_whitespace(line);
    if (t.empty()) continue;
    if ((t[0].text == "TEFF" && line.find("GRAVITY") != std::string::npos) ||
        (t.size() >= 2 && t[0].text == "READ" && t[1].text == "DECK6"))
      return ModelFormat::Atlas9;
    if (line.find("Number of depth points") != std::string::npos) return ModelFormat::Marcs;
    if (is_tavek_heading(t)) return ModelFormat::Tavek;
  }
  return ModelFormat::Auto;
}

// A depth that does not grow, a model too thin: the checks every format shares.
void check_layers(const ModelLayers& m) {
  if (m.size() < MIN_MODEL_LAYERS)
    model_detail::fail(m.file, m.source_line.empty() ? 0 : m.source_line.back(), 0,
                       "the model has " + std::to_string(m.size()) + " layer" + (m.size() == 1 ? "" : "s") +
                           "; at least " + std::to_string(MIN_MODEL_LAYERS) + " are needed");
  // A temperature no stellar atmosphere has, or a step between layers no model makes (across
  // the whole Castelli-Kurucz grid neighbouring layers differ by at most a factor 1.33): a
  // typing slip or a corrupt file, refused rather than turned into lines.
  for (int j = 0; j < m.size(); ++j) {
    const float t = m.temperature[static_cast<std::size_t>(j)];
    const int line = m.source_line[static_cast<std::size_t>(j)];
    if (!(t >= MIN_MODEL_TEMPERATURE && t <= MAX_MODEL_TEMPERATURE))
      model_detail::fail(m.file, line, 0,
                         "temperature " + detail::number_text(t) + " K of layer " + std::to_string(j + 1) + " is outside " +
                             detail::number_text(MIN_MODEL_TEMPERATURE) + " to " + detail::number_text(MAX_MODEL_TEMPERATURE) + " K");
    if (j == 0) continue;
    const float before = m.temperature[static_cast<std::size_t>(j - 1)];
    if (std::max(t, before) > MAX_LAYER_TEMPERATURE_RATIO * std::min(t, before))
      model_detail::fail(m.file, line, 0,
                         "temperature jumps from " + detail::number_text(before) + " K to " + detail::number_text(t) +
                             " K between layers " + std::to_string(j) + " and " + std::to_string(j + 1) +
                             " (more than a factor " + detail::number_text(MAX_LAYER_TEMPERATURE_RATIO) + ")");
  }
}

}  // namespace

namespace {
detail::TextFile model_text(const std::filesystem::path& path) {
  try {
    return detail::read_text_file(path);
  } catch (const LineListError& e) {
    throw ModelFileError(e.file, e.line, e.column, e.message);
  }
}

ModelFormat detected_format(const detail::TextFile& text) {
  const ModelFormat format = format_of(text);
  if (format == ModelFormat::Auto) {
    ModelFileError e(text.name, text.lines.empty() ? 0 : 1, text.lines.empty() ? 0 : 1,
                     "not a model atmosphere: no ATLAS9 'TEFF ... GRAVITY' or 'READ DECK6' line, no MARCS "
                     "'Number of depth points' line, no heading 'depth log_tau5000 T log_Ne' of the "
                     "program's table");
    e.format_unknown = true;
    throw e;
  }
  return format;
}
}  // namespace

ModelFormat detect_model_format(const std::filesystem::path& path) { return detected_format(model_text(path)); }

ModelLayers read_model_layers(const std::filesystem::path& path, ModelFormat format) {
  std::error_code ec;
  if (!detail::is_standard_input(path) && std::filesystem::is_directory(path, ec))
    model_detail::fail(path.string(), 0, 0, "is a directory, not a model file");
  const detail::TextFile text = model_text(path);  // read once: detection uses the same lines
  ModelLayers m;
  m.file = text.name;
  m.name = path.stem().string();
  if (format == ModelFormat::Auto) {
    format = detected_format(text);
    m.notices.push_back(std::string("format detected: ") + model_format_name(format));
  }
  m.format = format;
  switch (format) {
    case ModelFormat::Atlas9: model_detail::read_atlas9(text, m); break;
    case ModelFormat::Marcs: model_detail::read_marcs(text, m); break;
    case ModelFormat::Tavek: model_detail::read_tavek(text, m); break;
    case ModelFormat::Auto: break;
  }
  check_layers(m);
  return m;
}

using io::shortest;

void write_tavek_model(std::ostream& out, const std::string& name, float effective_temperature, float log_g,
                       const std::vector<TavekTableRow>& rows) {
  out << "# A model atmosphere on the 5000 A optical-depth scale of tavek: depth (1 = the top),\n"
         "# log10 tau5000, T (K), log10 Ne (Ne in cm^-3).\n"
      << "name " << name << '\n'
      << "teff " << shortest(effective_temperature) << '\n'
      << "log_g " << shortest(log_g) << '\n'
      << "depth log_tau5000 T log_Ne\n";
  int depth = 0;
  for (const TavekTableRow& r : rows)
    out << ++depth << ' ' << shortest(r.log_tau5000) << ' ' << shortest(r.temperature) << ' '
        << shortest(r.log_electron_density) << '\n';
}

}  // namespace tavek::formats
