// MARCS model atmospheres, .mod layout (Gustafsson et al. 2008, A&A 486, 951; the format of the
// files distributed at marcs.astro.uu.se): a header whose lines carry a value before their
// label ("5777. Teff [K].", "2.7542E+04 Surface gravity [cm/s2]", "1.0 Microturbulence
// parameter [km/s]", "+0.00 +0.00 Metallicity [Fe/H] and [alpha/Fe]", "56 Number of depth
// points"), the abundances, then two tables of one row per layer from the top:
//   k lgTauR lgTau5 Depth T Pe Pg Prad Pturb
//   k lgTauR KappaRoss Density Mu Vconv Fconv/F RHOX
// Columns are found by their headings. From them: T; Ne = Pe / (k T) with the k of the
// program's Pe = Ne k T, so that Pe comes back; and the column mass m from the geometrical
// depth (cm) and the density rho (g cm^-3): m_1 = Pg_1 / g at the top (hydrostatic equilibrium
// of the gas alone above the first layer), then m_j = m_{j-1} + (rho_j + rho_{j-1}) / 2 *
// (depth_j - depth_{j-1}). The model's own lgTau5 rests on the MARCS opacities and is not used.
#include <cmath>

#include "constants.hpp"
#include "formats/model_reader_support.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek::formats::model_detail {

namespace {

constexpr float BOLTZMANN_PE = constants::BOLTZMANN_MODEL;  // erg/K, Pe = Ne k T of the program's models

// The value before the label of a header line, if the line carries `label`.
bool header_value(const detail::TextFile& text, int i, const std::string& label, float& value) {
  if (text.lines[i].find(label) == std::string::npos) return false;
  const auto t = detail::split_whitespace(text.lines[i]);
  value = number_at(text, i, t, 0, label);
  return true;
}

// The index of each named column in a heading line; ModelFileError when one is absent.
std::vector<std::size_t> columns_of(const detail::TextFile& text, int i, const std::vector<std::string>& names) {
  const auto t = detail::split_whitespace(text.lines[i]);
  std::vector<std::size_t> found;
  for (const std::string& name : names) {
    std::size_t k = 0;
    while (k < t.size() && t[k].text != name) ++k;
    if (k == t.size()) fail(text.name, i + 1, 1, "the MARCS table heading has no column " + name);
    found.push_back(k);
  }
  return found;
}

// The line of the next table heading (first word "k") holding `must_hold`, from line `from`.
int heading_from(const detail::TextFile& text, int from, const std::string& must_hold) {
  for (int i = from; i < static_cast<int>(text.lines.size()); ++i) {
    const auto t = detail::split_whitespace(text.lines[i]);
    if (!t.empty() && t[0].text == "k" && text.lines[i].find(must_hold) != std::string::npos) return i;
  }
  fail(text.name, 0, 0, "no MARCS table heading 'k ... " + must_hold + " ...'");
}

// The row of layer k (1-based) at line i: its first number must be k.
std::vector<detail::Token> layer_row(const detail::TextFile& text, int i, int k, int layers) {
  if (i >= static_cast<int>(text.lines.size()))
    fail(text.name, static_cast<int>(text.lines.size()), 0,
         "the model announces " + std::to_string(layers) + " depth points; the table ends after " +
             std::to_string(k - 1));
  auto t = detail::split_whitespace(text.lines[i]);
  const auto index = t.empty() ? std::nullopt : detail::parse_double(t[0].text);
  if (!index || *index != k)
    fail(text.name, i + 1, t.empty() ? 1 : t[0].column,
         "row of depth point " + std::to_string(k) + " expected (the model announces " + std::to_string(layers) +
             ")");
  return t;
}

}  // namespace

void read_marcs(const detail::TextFile& text, ModelLayers& m) {
  const int n_lines = static_cast<int>(text.lines.size());
  if (n_lines > 0 && !detail::is_blank(text.lines[0])) m.name = std::string(detail::trim(text.lines[0]));
  float teff = NAN, gravity = NAN, layers_value = NAN;
  int i = 1;
  int gravity_line = 0;
  for (; i < n_lines && std::isnan(layers_value); ++i) {
    float v = 0.0f;
    if (header_value(text, i, "Teff [K]", v)) {
      teff = v;
    } else if (header_value(text, i, "Surface gravity", v)) {
      gravity = v;
      gravity_line = i;
    } else if (header_value(text, i, "Microturbulence", v)) {
      m.microturbulence = v;
    } else if (header_value(text, i, "Metallicity", v)) {
      m.metallicity = v;
    } else if (header_value(text, i, "Number of depth points", v)) {
      layers_value = v;
      if (!(v >= 1.0f && v <= 10000.0f) || v != std::floor(v))
        fail(text.name, i + 1, 1, "not a number of depth points");
    }
  }
  if (std::isnan(teff)) fail(text.name, 0, 0, "no 'Teff [K]' line in the MARCS header");
  if (std::isnan(gravity)) fail(text.name, 0, 0, "no 'Surface gravity' line in the MARCS header");
  if (std::isnan(layers_value)) fail(text.name, 0, 0, "no 'Number of depth points' line in the MARCS header");
  if (!(teff > 0.0f)) fail(text.name, 0, 0, "the effective temperature must be positive");
  if (!(gravity > 0.0f)) fail(text.name, gravity_line + 1, 1, "the surface gravity must be positive");
  m.effective_temperature = teff;
  m.log_g = elementary::log10(gravity);
  const int layers = static_cast<int>(layers_value);

  const int structure = heading_from(text, i, "Pe");
  const auto c1 = columns_of(text, structure, {"Depth", "T", "Pe", "Pg"});
  std::vector<float> depth, gas_pressure;
  for (int k = 1; k <= layers; ++k) {
    const int line = structure + k;
    const auto t = layer_row(text, line, k, layers);
    const float x = number_at(text, line, t, c1[0], "Depth");
    const float temperature = number_at(text, line, t, c1[1], "T");
    const float pe = number_at(text, line, t, c1[2], "Pe");
    const float pg = number_at(text, line, t, c1[3], "Pg");
    require_increasing(text, line, t[c1[0]], x, depth, "the depth");
    require_positive(text, line, t[c1[1]], temperature, "the temperature T");
    require_positive(text, line, t[c1[2]], pe, "the electron pressure Pe");
    require_positive(text, line, t[c1[3]], pg, "the gas pressure Pg");
    const float ne = pe / (BOLTZMANN_PE * temperature);
    if (!(ne > 0.0f) || !std::isfinite(ne))
      fail(text.name, line + 1, t[c1[2]].column, "the electron density Pe / kT is out of range");
    depth.push_back(x);
    gas_pressure.push_back(pg);
    m.temperature.push_back(temperature);
    m.log_electron_density.push_back(elementary::log10(ne));
    m.gas_pressure.push_back(pg);
    m.source_line.push_back(line + 1);
  }

  const int second = structure + layers + 1;
  const auto heading = second < n_lines ? detail::split_whitespace(text.lines[second]) : std::vector<detail::Token>{};
  if (heading.empty() || heading[0].text != "k" || text.lines[second].find("Density") == std::string::npos)
    fail(text.name, second + 1, 1, "the MARCS table heading 'k ... Density ...' expected after the first table");
  const std::size_t c_rho = columns_of(text, second, {"Density"})[0];
  float previous_rho = 0.0f;
  for (int k = 1; k <= layers; ++k) {
    const int line = second + k;
    const auto t = layer_row(text, line, k, layers);
    const float rho = number_at(text, line, t, c_rho, "Density");
    require_positive(text, line, t[c_rho], rho, "the density");
    const std::size_t j = static_cast<std::size_t>(k - 1);
    const float mass = k == 1 ? gas_pressure[0] / gravity
                              : m.column_mass.back() + (rho + previous_rho) / 2.0f * (depth[j] - depth[j - 1]);
    m.column_mass.push_back(mass);
    previous_rho = rho;
  }
}

}  // namespace tavek::formats::model_detail
