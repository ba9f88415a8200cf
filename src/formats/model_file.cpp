// Entry point of the model-file readers: the format (given or detected from the content), the
// reader, the checks every format shares, and the writer of the program's own table.
#include "formats/model_file.hpp"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <utility>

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
  return (t.size() == 4 || (t.size() == 5 && t[4].text == "log_Pg")) && t[0].text == "depth" &&
         t[1].text == "log_tau5000" && t[2].text == "T" && t[3].text == "log_Ne";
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

namespace {
detail::TextFile model_file_text(const std::filesystem::path& path) {
  std::error_code ec;
  if (!detail::is_standard_input(path) && std::filesystem::is_directory(path, ec))
    model_detail::fail(path.string(), 0, 0, "is a directory, not a model file");
  return model_text(path);  // read once: detection uses the same lines
}

// The one model of a text (the first deck of an ATLAS9 grid file, with a notice).
ModelLayers layers_of(const detail::TextFile& text, const std::string& stem, ModelFormat format) {
  ModelLayers m;
  m.file = text.name;
  m.name = stem;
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

// "5750/4.50": Teff to the kelvin and log g to 0.01 dex, as the grids step them.
std::string deck_label(float effective_temperature, float log_g) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.0f/%.2f", static_cast<double>(effective_temperature), static_cast<double>(log_g));
  return buffer;
}

std::vector<ModelLayers> decks_of(const detail::TextFile& text, const std::string& stem, ModelFormat format) {
  const ModelFormat detected = format == ModelFormat::Auto ? detected_format(text) : format;
  std::vector<int> starts;  // the TEFF cards
  if (detected == ModelFormat::Atlas9)
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
      const auto t = detail::split_whitespace(text.lines[i]);
      if (!t.empty() && t[0].text == "TEFF") starts.push_back(static_cast<int>(i));
    }
  if (starts.size() < 2) return {layers_of(text, stem, format)};
  std::vector<ModelLayers> decks;
  decks.reserve(starts.size());
  const int n_lines = static_cast<int>(text.lines.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    ModelLayers m;
    m.file = text.name;
    m.format = ModelFormat::Atlas9;
    // Lines before the first TEFF card belong to the first deck, as in a file of one deck.
    const int from = k == 0 ? 0 : starts[k], to = k + 1 < starts.size() ? starts[k + 1] : n_lines;
    model_detail::read_atlas9_deck(text, from, to, m);
    m.name = stem + " " + deck_label(m.effective_temperature, m.log_g);
    check_layers(m);
    decks.push_back(std::move(m));
  }
  if (format == ModelFormat::Auto)
    decks.front().notices.push_back("format detected: atlas9, " + std::to_string(decks.size()) + " models");
  return decks;
}
}  // namespace

ModelLayers read_model_layers(const std::filesystem::path& path, ModelFormat format) {
  return layers_of(model_file_text(path), path.stem().string(), format);
}

std::vector<ModelLayers> read_model_decks(const std::filesystem::path& path, ModelFormat format) {
  return decks_of(model_file_text(path), path.stem().string(), format);
}

std::vector<ModelLayers> read_model_decks_text(std::string_view text, const std::string& name, ModelFormat format) {
  detail::TextFile lines;
  try {
    lines = detail::split_text(text, name);
  } catch (const LineListError& e) {
    throw ModelFileError(e.file, e.line, e.column, e.message);
  }
  return decks_of(lines, std::filesystem::path(name).stem().string(), format);
}

const ModelLayers& pick_deck(const std::vector<ModelLayers>& decks, float effective_temperature, float log_g) {
  constexpr float TEFF_TOLERANCE = 0.5f, LOG_G_TOLERANCE = 0.005f;  // K, dex
  constexpr double TEFF_STEP = 250.0, LOG_G_STEP = 0.5;              // the grids' steps: equal distances
  for (const ModelLayers& m : decks)
    if (std::abs(m.effective_temperature - effective_temperature) <= TEFF_TOLERANCE &&
        std::abs(m.log_g - log_g) <= LOG_G_TOLERANCE)
      return m;
  std::vector<std::pair<double, const ModelLayers*>> near;
  for (const ModelLayers& m : decks) {
    const double dt = (m.effective_temperature - effective_temperature) / TEFF_STEP, dg = (m.log_g - log_g) / LOG_G_STEP;
    near.emplace_back(dt * dt + dg * dg, &m);
  }
  const std::size_t shown = std::min<std::size_t>(4, near.size());
  std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(shown), near.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string nearest;
  for (std::size_t k = 0; k < shown; ++k)
    nearest += (k ? ", " : "") + deck_label(near[k].second->effective_temperature, near[k].second->log_g) + " (line " +
               std::to_string(near[k].second->first_line) + ")";
  const std::string file = decks.empty() ? std::string() : decks.front().file;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "Teff %g K, log g %g", static_cast<double>(effective_temperature),
                static_cast<double>(log_g));
  model_detail::fail(file, 0, 0,
                     std::string("no model of ") + wanted + " among its " + std::to_string(decks.size()) +
                         (decks.size() == 1 ? " model" : " models") + "; the nearest (Teff/log g): " + nearest);
}

using io::shortest;

void write_tavek_model(std::ostream& out, const std::string& name, float effective_temperature, float log_g,
                       const std::vector<TavekTableRow>& rows, float metallicity) {
  const bool pressure =
      !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const TavekTableRow& r) { return r.log_gas_pressure.has_value(); });
  out << "# A model atmosphere on the 5000 A optical-depth scale of tavek: depth (1 = the top),\n"
         "# log10 tau5000, T (K), log10 Ne (Ne in cm^-3)"
      << (pressure ? ", log10 Pg (the gas pressure, dyn cm^-2)" : "") << ".\n"
      << "name " << name << '\n'
      << "teff " << shortest(effective_temperature) << '\n'
      << "log_g " << shortest(log_g) << '\n';
  if (!std::isnan(metallicity)) out << "mh " << shortest(metallicity) << '\n';
  out << "depth log_tau5000 T log_Ne" << (pressure ? " log_Pg" : "") << '\n';
  int depth = 0;
  for (const TavekTableRow& r : rows) {
    out << ++depth << ' ' << shortest(r.log_tau5000) << ' ' << shortest(r.temperature) << ' '
        << shortest(r.log_electron_density);
    if (pressure) out << ' ' << shortest(*r.log_gas_pressure);
    out << '\n';
  }
}

}  // namespace tavek::formats
