// Kurucz ATLAS9 model decks (Kurucz 1970, SAO Special Report 309; the card layout of the
// ATLAS9 grids, e.g. Castelli & Kurucz 2003, IAU Symp. 210, poster A20): a header with
//   TEFF   6000.  GRAVITY 4.50000 LTE
//   ABUNDANCE SCALE   1.00000 ABUNDANCE CHANGE 1 0.91100 2 0.08900 ...
// then "READ DECK6 N RHOX,T,P,XNE,ABROSS,ACCRAD,VTURB[,FLXCNV,VCONV,VELSND]" and N rows, one per
// layer from the top: column mass RHOX (g cm^-2), T (K), gas pressure P (dyn cm^-2), electron
// density XNE (cm^-3), Rosseland opacity, radiative acceleration, VTURB (cm/s), ...
// Rows are read by whitespace (some copies strip the leading blanks of the fixed columns).
// [M/H] is log10 of the ABUNDANCE SCALE; a deck without that card takes the "[x.x]" of its TITLE
// card (TITLE  [-1.0] VTURB=2 ...), as the grids print it.
// A grid file holds several decks one after another, each opening with its TEFF card: read as one
// model, the first is read and a notice says there are more; read_model_decks reads each deck
// with the same reader, between its TEFF card and the next.
#include <algorithm>
#include <cmath>
#include <optional>

#include "formats/model_reader_support.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek::formats::model_detail {

namespace {
constexpr float CM_PER_KM = 1.0e5f;

// The number in square brackets of a TITLE card ("TITLE  [-1.5] N(He)/Ntot=0.0784 ..."), if any.
std::optional<float> title_metallicity(const std::string& line) {
  const auto open = line.find('['), close = line.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::string inside = line.substr(open + 1, close - open - 1);
  inside.erase(std::remove(inside.begin(), inside.end(), ' '), inside.end());
  if (!inside.empty() && inside[0] == '+') inside.erase(0, 1);
  const auto value = detail::parse_float(inside);
  return value && std::isfinite(*value) ? value : std::nullopt;
}
}  // namespace

int read_atlas9_deck(const detail::TextFile& text, int from, int to, ModelLayers& m) {
  int header_line = -1;
  int deck_line = -1;
  int layers = 0;
  std::optional<float> title;
  const int total_lines = static_cast<int>(text.lines.size());
  int i = from;
  for (; i < to && deck_line < 0; ++i) {
    const auto t = detail::split_whitespace(text.lines[i]);
    if (t.empty()) continue;
    if (t[0].text == "TITLE" && !title) {
      title = title_metallicity(text.lines[i]);
    } else if (t[0].text == "TEFF" && header_line < 0) {
      m.effective_temperature = number_at(text, i, t, 1, "TEFF");
      require_positive(text, i, t[1], m.effective_temperature, "TEFF");
      if (t.size() < 4 || t[2].text != "GRAVITY")
        fail(text.name, i + 1, t.size() > 2 ? t[2].column : static_cast<int>(text.lines[i].size()) + 1,
             "GRAVITY expected after TEFF");
      m.log_g = number_at(text, i, t, 3, "GRAVITY (log g)");
      header_line = i;
      m.first_line = i + 1;
    } else if (t.size() >= 3 && t[0].text == "ABUNDANCE" && t[1].text == "SCALE") {
      const float scale = number_at(text, i, t, 2, "ABUNDANCE SCALE");
      require_positive(text, i, t[2], scale, "ABUNDANCE SCALE");
      m.metallicity = elementary::log10(scale);
    } else if (t.size() >= 2 && t[0].text == "READ" && t[1].text == "DECK6") {
      const float n = number_at(text, i, t, 2, "the number of layers of READ DECK6");
      if (!(n >= 1.0f && n <= 10000.0f) || n != std::floor(n))
        fail(text.name, i + 1, t[2].column, "READ DECK6: '" + std::string(t[2].text) + "' is not a number of layers");
      layers = static_cast<int>(n);
      deck_line = i;
    }
  }
  // A deck of a grid file is named by its first line; a file of one deck as a whole.
  const int where = from > 0 ? from + 1 : 0;
  if (header_line < 0) fail(text.name, where, 0, "no 'TEFF ... GRAVITY ...' line: not an ATLAS9 model");
  if (deck_line < 0)
    fail(text.name, where, 0,
         to < total_lines
             ? "no 'READ DECK6' line before the next model (line " + std::to_string(to + 1) + "): the ATLAS9 model has no depth table"
             : "no 'READ DECK6' line: the ATLAS9 model has no depth table");
  if (std::isnan(m.metallicity) && title) m.metallicity = *title;

  double previous_rhox = 0.0;
  for (int k = 0; k < layers; ++k, ++i) {
    if (i >= total_lines)
      fail(text.name, total_lines, 0,
           "READ DECK6 announces " + std::to_string(layers) + " layers; the file ends after " + std::to_string(k));
    const auto t = detail::split_whitespace(text.lines[i]);
    if (t.empty() || !detail::parse_float(t[0].text))
      fail(text.name, i + 1, t.empty() ? 1 : t[0].column,
           "READ DECK6 announces " + std::to_string(layers) + " layers; row " + std::to_string(k + 1) +
               " is not a row of numbers (RHOX, T, P, XNE, ...)");
    const float rhox = number_at(text, i, t, 0, "RHOX");
    const float temperature = number_at(text, i, t, 1, "T");
    const float pressure = number_at(text, i, t, 2, "P");
    const float xne = number_at(text, i, t, 3, "XNE");
    require_positive(text, i, t[0], rhox, "the column mass RHOX");
    // Some hot models repeat their top layer a hair deeper (6.03402540E-06, 6.03402542E-06): a
    // layer at the previous one's column mass in single precision is left out.
    const double rhox_exact = *detail::parse_double(t[0].text);
    if (!m.column_mass.empty() && rhox_exact > previous_rhox && rhox == m.column_mass.back()) {
      m.notices.push_back("layer " + std::to_string(k + 1) + " (line " + std::to_string(i + 1) +
                          ") lies at the column mass of the layer above and was left out");
      previous_rhox = rhox_exact;
      continue;
    }
    require_increasing(text, i, t[0], rhox, m.column_mass, "the column mass RHOX");
    previous_rhox = rhox_exact;
    require_positive(text, i, t[1], temperature, "the temperature T");
    require_positive(text, i, t[3], xne, "the electron density XNE");
    require_positive(text, i, t[2], pressure, "the gas pressure P");
    if (m.column_mass.empty() && t.size() >= 7) {
      const float vturb = number_at(text, i, t, 6, "VTURB");
      m.microturbulence = vturb / CM_PER_KM;
    }
    m.column_mass.push_back(rhox);
    m.temperature.push_back(temperature);
    m.log_electron_density.push_back(elementary::log10(xne));
    m.gas_pressure.push_back(pressure);
    m.source_line.push_back(i + 1);
  }
  return i;
}

void read_atlas9(const detail::TextFile& text, ModelLayers& m) {
  const int n_lines = static_cast<int>(text.lines.size());
  for (int i = read_atlas9_deck(text, 0, n_lines, m); i < n_lines; ++i) {
    const auto t = detail::split_whitespace(text.lines[i]);
    if (!t.empty() && t[0].text == "TEFF") {
      m.notices.push_back("the file holds more than one model; the first (from line " +
                          std::to_string(m.first_line) + ") was read");
      break;
    }
  }
}

}  // namespace tavek::formats::model_detail
