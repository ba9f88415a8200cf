// The program's own model table (written by write_tavek_model, or by hand):
//   # comment lines anywhere
//   name sun-marcs            (optional; the file's stem otherwise)
//   teff 5777                 (K)
//   log_g 4.44                (log10 g, cgs)
//   mh -0.5                   (optional: the model's [M/H], dex)
//   depth log_tau5000 T log_Ne [log_Pg]
//   1 -20 4066.8 10.5709
//   2 ...
// one row per depth from the top inwards: depth (1, 2, 3, ... in order), log10 tau5000 on the
// program's own 5000 A scale, T (K), log10 Ne (Ne in cm^-3), and with the heading's log_Pg the
// log10 of the gas pressure (dyn cm^-2).
#include <cmath>

#include "formats/model_reader_support.hpp"

namespace tavek::formats::model_detail {

namespace {
// Powers of ten that stay finite and positive in single precision.
constexpr float LOWEST_LOG = -37.0f;
constexpr float HIGHEST_LOG = 38.0f;

void require_log_range(const detail::TextFile& text, int line_index, const detail::Token& token, float value,
                       const std::string& what) {
  if (!(value >= LOWEST_LOG && value <= HIGHEST_LOG))
    fail(text.name, line_index + 1, token.column,
         what + " " + std::string(token.text) + " is out of range (-37 to 38)");
}
}  // namespace

void read_tavek(const detail::TextFile& text, ModelLayers& m) {
  const int n_lines = static_cast<int>(text.lines.size());
  bool have_teff = false, have_log_g = false, pressure = false;
  int heading = -1;
  for (int i = 0; i < n_lines; ++i) {
    const auto t = detail::split_whitespace(text.lines[i]);
    if (t.empty() || t[0].text.front() == '#') continue;
    if (heading < 0) {
      if (t[0].text == "name") {
        if (t.size() < 2) fail(text.name, i + 1, t[0].column, "name: the model's name is missing");
        m.name = std::string(detail::trim(std::string_view(text.lines[i]).substr(t[1].column - 1)));
      } else if (t[0].text == "teff") {
        m.effective_temperature = number_at(text, i, t, 1, "teff");
        require_positive(text, i, t[1], m.effective_temperature, "teff");
        have_teff = true;
      } else if (t[0].text == "log_g") {
        m.log_g = number_at(text, i, t, 1, "log_g");
        have_log_g = true;
      } else if (t[0].text == "mh") {
        m.metallicity = number_at(text, i, t, 1, "mh");
      } else if (t[0].text == "depth") {
        pressure = t.size() == 5 && t[4].text == "log_Pg";
        if ((t.size() != 4 && !pressure) || t[1].text != "log_tau5000" || t[2].text != "T" || t[3].text != "log_Ne")
          fail(text.name, i + 1, t[0].column, "the heading must read 'depth log_tau5000 T log_Ne' (or with log_Pg)");
        if (!have_teff) fail(text.name, i + 1, 1, "a 'teff K' line is needed before the heading");
        if (!have_log_g) fail(text.name, i + 1, 1, "a 'log_g DEX' line is needed before the heading");
        heading = i;
      } else {
        fail(text.name, i + 1, t[0].column,
             std::string(1, '\'').append(t[0].text) + "': expected name, teff, log_g, mh or the heading 'depth log_tau5000 T log_Ne'");
      }
      continue;
    }
    const int depth = m.size() + 1;
    const float index = number_at(text, i, t, 0, "depth");
    if (index != static_cast<float>(depth))
      fail(text.name, i + 1, t[0].column, "depth " + std::to_string(depth) + " expected here");
    const std::size_t columns = pressure ? 5 : 4;
    if (t.size() != columns)
      fail(text.name, i + 1, t.size() > columns ? t[columns].column : 1,
           pressure ? "a row holds depth, log_tau5000, T, log_Ne, log_Pg" : "a row holds depth, log_tau5000, T, log_Ne");
    const float log_tau = number_at(text, i, t, 1, "log_tau5000");
    const float temperature = number_at(text, i, t, 2, "T");
    const float log_ne = number_at(text, i, t, 3, "log_Ne");
    require_log_range(text, i, t[1], log_tau, "log_tau5000");
    require_increasing(text, i, t[1], log_tau, m.log_tau5000, "log_tau5000");
    require_positive(text, i, t[2], temperature, "the temperature T");
    require_log_range(text, i, t[3], log_ne, "log_Ne");
    m.log_tau5000.push_back(log_tau);
    m.temperature.push_back(temperature);
    m.log_electron_density.push_back(log_ne);
    if (pressure) {
      const float log_pg = number_at(text, i, t, 4, "log_Pg");
      require_log_range(text, i, t[4], log_pg, "log_Pg");
      m.log_gas_pressure.push_back(log_pg);
    }
    m.source_line.push_back(i + 1);
  }
  if (heading < 0) fail(text.name, 0, 0, "no heading 'depth log_tau5000 T log_Ne'");
}

}  // namespace tavek::formats::model_detail
