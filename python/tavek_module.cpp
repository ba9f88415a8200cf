// The compiled part of the Python package `tavek` (tavek._core): the C++ core of the command
// line called from Python. Every number comes from the same routines as `tavek ew`, `tavek abund`
// and `tavek cog`; this file only converts arguments and results (numpy arrays, dicts), turns
// the core's errors into Python exceptions and releases the GIL while lines are computed.
// The package's Python side (tavek/__init__.py) shapes the results into record arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "data/abundance_file.hpp"
#include "data/element_table.hpp"
#include "driver/abundances.hpp"
#include "driver/equivalent_widths.hpp"
#include "driver/imported_model.hpp"
#include "driver/line_selection.hpp"
#include "formats/line_list.hpp"
#include "formats/periodic_table.hpp"
#include "io/read_failure.hpp"
#include "model/model_grid.hpp"

namespace py = pybind11;
using namespace tavek;

namespace {

constexpr double LOWEST_WAVELENGTH = 3400.0, HIGHEST_WAVELENGTH = 10000.0;  // A
constexpr double MAX_ENHANCEMENT = 10.0;                                    // dex
constexpr double MAX_MICROTURBULENCE = 10.0;                                // km/s

// The float a user means by a Python number: its shortest decimal text read as a float, as the
// command line reads the same text (a double rounded to float could differ in the last bit).
float user_float(double value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  float result = 0.0f;
  std::from_chars(text, written.ptr, result, std::chars_format::general);
  return result;
}

// A numpy float32 scalar: prints as the single-precision value it is (4.94, not 4.940000057).
py::object float32(float value) { return py::module_::import("numpy").attr("float32")(value); }

std::string float_text(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string builtin_names() {
  std::string names;
  for (const ModelChoice& m : builtin_models()) names += (names.empty() ? "" : ", ") + builtin_model_name(m);
  return names;
}

formats::ModelFormat model_format_of(const std::string& name) {
  using F = formats::ModelFormat;
  for (F f : {F::Auto, F::Atlas9, F::Marcs, F::Tavek})
    if (name == formats::model_format_name(f)) return f;
  throw py::value_error("model_format '" + name + "' is not allowed; allowed: auto, atlas9, marcs, tavek");
}

// A built-in model by name, or a model file (str or os.PathLike) in `format`. The warnings of an
// imported model (a cool star, a metallicity other than solar) become Python warnings.
ModelSource source_of(const py::object& model, const std::string& format) {
  const formats::ModelFormat f = model_format_of(format);
  const bool is_text = py::isinstance<py::str>(model);
  if (is_text) {
    if (const auto choice = find_builtin_model(model.cast<std::string>())) return *choice;
  }
  const std::string path = py::str(py::module_::import("os").attr("fspath")(model));
  if (!std::filesystem::exists(path)) {
    if (is_text)
      throw py::value_error("model '" + path + "' is not a built-in model (" + builtin_names() +
                            ") nor a model file");
    errno = ENOENT;
    PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, path.c_str());
    throw py::error_already_set();
  }
  ImportedModel imported = [&] {
    py::gil_scoped_release unlocked;
    return read_model_file(path, f);
  }();
  for (const std::string& warning : imported.warnings)
    PyErr_WarnEx(PyExc_UserWarning, (path + ": " + warning).c_str(), 1);
  return imported;
}

float microturbulence_of(double vturb) {
  if (!(vturb >= 0.0 && vturb <= MAX_MICROTURBULENCE))
    throw py::value_error("vturb " + std::to_string(vturb) + " km/s is out of range; allowed: 0 to 10 km/s");
  return user_float(vturb);
}

Broadening broadening_of(const std::string& name) {
  if (name == "radiative") return Broadening::Radiative;
  if (name == "full") return Broadening::Full;
  throw py::value_error("broadening '" + name + "' is not allowed; allowed: radiative, full");
}

int threads_of(const py::object& threads) {
  if (threads.is_none()) return line_threads();
  const int n = threads.cast<int>();
  if (n < 1 || n > 64) throw py::value_error("threads " + std::to_string(n) + "; allowed: 1 to 64");
  return n;
}

// The element table with enhancements: nothing, a path to an ENHTAV.DAT-format file, or a
// mapping of element (symbol or atomic number) to dex.
ElementTable element_table_of(const py::object& abundances) {
  ElementTable table = builtin_element_table();
  if (abundances.is_none()) return table;
  if (py::isinstance<py::str>(abundances) || py::hasattr(abundances, "__fspath__")) {
    const std::string path = py::str(py::module_::import("os").attr("fspath")(abundances));
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
      throw py::error_already_set();
    }
    try {
      read_abundance_file(in, path, table);
    } catch (const io::FatalReadFailure& failure) {
      throw py::value_error(io::describe(failure));
    }
    return table;
  }
  if (!py::isinstance<py::dict>(abundances))
    throw py::type_error("abundances: a dict of element to dex (e.g. {'Fe': -0.5}) or an ENHTAV.DAT-format path");
  std::set<int> given;
  for (const auto& [key, value] : abundances.cast<py::dict>()) {
    const int z = py::isinstance<py::str>(key) ? formats::atomic_number_of(key.cast<std::string>())
                                                : key.cast<int>();
    const std::string name = py::str(key);
    const auto row = find_element(table, z);
    if (!row) throw py::value_error("abundances: '" + name + "' is not among the elements the program computes");
    if (!given.insert(z).second) throw py::value_error("abundances: element " + name + " is given twice");
    const double dex = value.cast<double>();
    if (!(std::fabs(dex) <= MAX_ENHANCEMENT))
      throw py::value_error("abundances: " + name + ": the enhancement must be a number of dex from -10 to 10");
    table[*row].enhancement = user_float(dex);
  }
  return table;
}

formats::LineListFormat line_format_of(const std::string& name) {
  using F = formats::LineListFormat;
  for (F f : {F::Auto, F::Gf, F::Vald, F::Gfall, F::Moog, F::Csv})
    if (name == formats::format_name(f)) return f;
  throw py::value_error("format '" + name + "' is not allowed; allowed: auto, gf, vald, gfall, moog, csv");
}

// A line list read from a path (file, or a GF band directory).
formats::LineList read_list(const std::string& path, const std::string& format) {
  const formats::LineListFormat f = line_format_of(format);
  if (!std::filesystem::exists(path)) {
    errno = ENOENT;
    PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, path.c_str());
    throw py::error_already_set();
  }
  py::gil_scoped_release unlocked;
  return formats::read_line_list(path, f);
}

template <class T>
py::array_t<T> column(const py::dict& table, const char* name) {
  if (!table.contains(name)) throw py::value_error(std::string("line table: no column '") + name + "'");
  return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(table[name]);
}

// A line list from a table's columns: atomic_number (or element), ion, wavelength (A, air),
// ep (eV), log_gf, and optionally measured_ew (mA) and the damping constants gamma_rad,
// gamma_stark, gamma_waals with waals_kind (as read_lines gives them). Row numbers stand in for
// line numbers.
formats::LineList list_of_table(const py::dict& table) {
  formats::LineList list;
  list.files.push_back("<table>");
  const auto wavelength = column<double>(table, "wavelength");
  const auto ion = column<int>(table, "ion");
  const auto ep = column<float>(table, "ep");
  const auto log_gf = column<float>(table, "log_gf");
  const py::ssize_t n = wavelength.size();
  std::vector<int> z(static_cast<std::size_t>(n));
  if (table.contains("atomic_number")) {
    const auto numbers = column<int>(table, "atomic_number");
    if (numbers.size() != n) throw py::value_error("line table: columns of different lengths");
    for (py::ssize_t i = 0; i < n; ++i) z[i] = numbers.at(i);
  } else if (table.contains("element")) {
    const py::list symbols(table["element"]);
    if (static_cast<py::ssize_t>(symbols.size()) != n) throw py::value_error("line table: columns of different lengths");
    for (py::ssize_t i = 0; i < n; ++i) {
      const std::string symbol = py::str(symbols[i]);
      z[i] = formats::atomic_number_of(symbol);
      if (z[i] == 0) throw py::value_error("line table: row " + std::to_string(i) + ": '" + symbol + "' is not an element symbol");
    }
  } else {
    throw py::value_error("line table: no column 'atomic_number' or 'element'");
  }
  if (ion.size() != n || ep.size() != n || log_gf.size() != n)
    throw py::value_error("line table: columns of different lengths");
  // Optional columns: the measured width and the list's damping constants.
  auto optional_column = [&](const char* name) {
    std::optional<py::array_t<float>> c;
    if (table.contains(name)) c = column<float>(table, name);
    if (c && c->size() != n) throw py::value_error("line table: columns of different lengths");
    return c;
  };
  const auto measured = optional_column("measured_ew");
  const auto gamma_rad = optional_column("gamma_rad");
  const auto gamma_stark = optional_column("gamma_stark");
  const auto gamma_waals = optional_column("gamma_waals");
  std::vector<formats::WaalsKind> waals_kinds;
  if (gamma_waals) {
    if (!table.contains("waals_kind")) throw py::value_error("line table: 'gamma_waals' needs 'waals_kind'");
    const py::list kinds(table["waals_kind"]);
    if (static_cast<py::ssize_t>(kinds.size()) != n) throw py::value_error("line table: columns of different lengths");
    using K = formats::WaalsKind;
    for (py::ssize_t i = 0; i < n; ++i) {
      const std::string name = py::str(kinds[i]);
      bool known = false;
      for (K k : {K::None, K::LogGamma6, K::AboPacked, K::MoogLogC6, K::MoogUnsoldFactor})
        if (name == formats::waals_kind_name(k)) {
          waals_kinds.push_back(k);
          known = true;
        }
      if (!known)
        throw py::value_error("line table: row " + std::to_string(i) + ": waals_kind '" + name +
                              "'; allowed: none, log_gamma6, abo, moog_log_c6, moog_unsold_factor");
    }
  }
  for (py::ssize_t i = 0; i < n; ++i) {
    formats::ListedLine line;
    line.atomic_number = z[i];
    line.stage = ion.at(i);
    line.wavelength = wavelength.at(i);
    line.excitation_potential = ep.at(i);
    line.log_gf = log_gf.at(i);
    if (measured) line.measured_ew = measured->at(i);
    if (gamma_rad) line.gamma_rad = gamma_rad->at(i);
    if (gamma_stark) line.gamma_stark = gamma_stark->at(i);
    if (gamma_waals) {
      line.gamma_waals = gamma_waals->at(i);
      line.waals_kind = waals_kinds[static_cast<std::size_t>(i)];
    }
    line.source_line = static_cast<int>(i);
    if (!std::isfinite(line.wavelength) || !std::isfinite(line.excitation_potential) || !std::isfinite(line.log_gf))
      throw py::value_error("line table: row " + std::to_string(i) + ": wavelength, ep and log_gf must be finite");
    list.lines.push_back(line);
  }
  return list;
}

// A path (str or os.PathLike) or a table (dict of columns).
formats::LineList list_of(const py::object& lines, const std::string& format) {
  if (py::isinstance<py::dict>(lines)) return list_of_table(lines.cast<py::dict>());
  return read_list(py::str(py::module_::import("os").attr("fspath")(lines)), format);
}

template <class T>
py::array_t<T> array_of(const std::vector<T>& values) {
  py::array_t<T> a(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}

// Columns of the lines (in the given order): the identity of each line.
void add_identity(py::dict& out, const std::vector<const formats::ListedLine*>& lines) {
  std::vector<int> z, ion;
  std::vector<double> wavelength;
  std::vector<float> ep, log_gf;
  py::list symbols;
  for (const formats::ListedLine* line : lines) {
    z.push_back(line->atomic_number);
    symbols.append(std::string(formats::element_symbol(line->atomic_number)));
    ion.push_back(line->stage);
    wavelength.push_back(line->wavelength);
    ep.push_back(line->excitation_potential);
    log_gf.push_back(line->log_gf);
  }
  out["atomic_number"] = array_of(z);
  out["element"] = symbols;
  out["ion"] = array_of(ion);
  out["wavelength"] = array_of(wavelength);
  out["ep"] = array_of(ep);
  out["log_gf"] = array_of(log_gf);
}

// The model a result was computed on: name, Teff (K), log g (cgs) and vturb (km/s).
py::dict model_header(const PreparedModel& prepared) {
  py::dict d;
  d["name"] = prepared.name;
  d["teff"] = prepared.model.effective_temperature;
  d["log_g"] = float32(prepared.model.log_g);
  d["vturb"] = float32(prepared.microturbulence);
  return d;
}

py::array_t<bool> bool_array(const std::vector<char>& values) {
  py::array_t<bool> a(static_cast<py::ssize_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) a.mutable_at(static_cast<py::ssize_t>(i)) = values[i] != 0;
  return a;
}

// ---- the functions of the module

py::list models() {
  py::list out;
  for (const ModelChoice& m : builtin_models()) out.append(builtin_model_name(m));
  return out;
}

py::dict model(const py::object& name, const std::string& format) {
  const ModelSource source = source_of(name, format);
  const auto prepared = prepare_model(source, builtin_element_table(), 0.0f);
  const ModelColumns columns = std::holds_alternative<ModelChoice>(source)
                                   ? [&] {
                                       const ModelChoice c = std::get<ModelChoice>(source);
                                       return MODEL_GRID[c.luminosity_class - 1][c.teff_choice - 1];
                                     }()
                                   : std::get<ImportedModel>(source).columns;
  auto depth = [](const DepthArray& a) { return array_of(std::vector<float>(a.begin(), a.end())); };
  py::dict d = model_header(*prepared);
  d.attr("pop")("vturb");
  if (const ModelChoice* c = std::get_if<ModelChoice>(&source))
    d["luminosity_class"] = c->luminosity_class == 1 ? "dwarf" : "giant";
  else
    d["file"] = std::get<ImportedModel>(source).file;
  d["log_tau5000"] = depth(columns.log_tau5000);
  d["tau5000"] = depth(prepared->model.tau5000);
  d["temperature"] = depth(prepared->model.temperature);
  d["log_electron_density"] = depth(columns.log_electron_density);
  d["electron_density"] = depth(prepared->model.electron_density);
  d["electron_pressure"] = depth(prepared->model.electron_pressure);
  d["hydrogen_density"] = depth(prepared->gas.hydrogen_nuclei_density);
  d["mass_density"] = depth(prepared->gas.mass_density);
  return d;
}

py::dict read_lines(const py::object& path, const std::string& format) {
  const formats::LineList list = list_of(path, format);
  std::vector<const formats::ListedLine*> all;
  for (const formats::ListedLine& line : list.lines) all.push_back(&line);
  py::dict out;
  add_identity(out, all);
  std::vector<float> rad, stark, waals, measured;
  py::list kinds;
  for (const formats::ListedLine& line : list.lines) {
    rad.push_back(line.gamma_rad);
    stark.push_back(line.gamma_stark);
    waals.push_back(line.gamma_waals);
    kinds.append(formats::waals_kind_name(line.waals_kind));
    measured.push_back(line.measured_ew);
  }
  out["gamma_rad"] = array_of(rad);
  out["gamma_stark"] = array_of(stark);
  out["gamma_waals"] = array_of(waals);
  out["waals_kind"] = kinds;
  out["measured_ew"] = array_of(measured);
  out["format"] = formats::format_name(list.format);
  out["notices"] = list.notices;
  py::list skipped;
  for (const formats::SkipCount& s : list.skipped)
    skipped.append(py::make_tuple(s.reason, s.count, list.files.at(s.file).string(), s.first_line));
  out["skipped"] = skipped;
  return out;
}

py::dict equivalent_widths(const py::object& model_name, const std::string& model_format, double vturb, const py::object& lines,
                           const std::string& format, const py::object& abundances, double min_ew, bool all_lines,
                           double lower, double upper, const py::object& threads,
                           const std::string& broadening_name) {
  const ModelSource source = source_of(model_name, model_format);
  const Broadening broadening = broadening_of(broadening_name);
  const float microturbulence = microturbulence_of(vturb);
  if (!(min_ew >= 0.0)) throw py::value_error("min_ew must be 0 or more (mÅ)");
  if (!(lower >= LOWEST_WAVELENGTH && lower <= upper && upper <= HIGHEST_WAVELENGTH))
    throw py::value_error("wavelength_range must satisfy 3400 <= lower <= upper <= 10000 (Å)");
  const float cut = user_float(min_ew);
  const ElementTable elements = element_table_of(abundances);
  const int n_threads = threads_of(threads);
  const formats::LineList list = list_of(lines, format);
  const LineWindow window = select_window(list.lines, lower, upper);

  std::unique_ptr<PreparedModel> prepared;
  std::vector<LineOutcome> outcomes;
  {
    py::gil_scoped_release unlocked;
    // As `tavek ew`: lines not listed need not be computed in full when they provably stay
    // below the cut.
    prepared =
        prepare_model(source, elements, microturbulence, cut, cut > 0.0f && !all_lines, broadening);
    outcomes = prepared->compute(window.records, n_threads);
  }
  std::vector<const formats::ListedLine*> kept;
  std::vector<float> ew, log_w;
  std::vector<char> widened;
  py::list status;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const LineStatus s = line_status(outcomes[i], cut);
    if (!all_lines && s != LineStatus::Reported && s != LineStatus::FlaggedStrong) continue;
    const bool has_width = s != LineStatus::Skipped && s != LineStatus::UnusableDepth && !outcomes[i].result.skipped_as_weak;
    const float w = has_width ? outcomes[i].result.equivalent_width : NAN;
    kept.push_back(window.lines[i]);
    ew.push_back(w);
    log_w.push_back(w > 0.0f ? static_cast<float>(log_reduced_width(w, window.lines[i]->wavelength)) : NAN);
    widened.push_back(outcomes[i].widened);
    status.append(line_status_name(s));
  }
  py::dict out;
  add_identity(out, kept);
  out["ew"] = array_of(ew);
  out["log_ew_over_wavelength"] = array_of(log_w);
  out["widened"] = bool_array(widened);
  out["status"] = status;
  out["model"] = model_header(*prepared);
  out["lines_in_window"] = window.lines.size();
  return out;
}

py::dict abundances(const py::object& model_name, const std::string& model_format, const py::object& vturb, const py::object& measured,
                    const std::string& format, const py::object& enhancements, bool fit_vturb,
                    const py::object& threads, const std::string& broadening_name) {
  const ModelSource source = source_of(model_name, model_format);
  const Broadening broadening = broadening_of(broadening_name);
  if (vturb.is_none() && !fit_vturb) throw py::value_error("vturb: a number of km/s from 0 to 10, or fit_vturb=True");
  const ElementTable elements = element_table_of(enhancements);
  const int n_threads = threads_of(threads);
  const formats::LineList list = list_of(measured, format);
  if (!py::isinstance<py::dict>(measured) && list.format != formats::LineListFormat::Moog &&
      list.format != formats::LineListFormat::Csv)
    throw py::value_error(std::string("measured: a ") + formats::format_name(list.format) +
                          " list; measured equivalent widths are read from moog or csv lists");
  MeasuredLines m;
  try {
    m = select_measured(list, true);
  } catch (const MeasuredListError& e) {
    throw py::value_error(std::string("measured: ") + e.what());
  }
  if (m.records.empty()) throw py::value_error("measured: no line has a measured equivalent width");

  float microturbulence = vturb.is_none() ? 0.0f : microturbulence_of(vturb.cast<double>());
  py::object fit_info = py::none();
  std::unique_ptr<PreparedModel> prepared;
  std::vector<AbundanceSolution> solutions;
  std::vector<SpeciesStatistics> species;
  {
    std::optional<MicroturbulenceFit> fit;
    {
      py::gil_scoped_release unlocked;
      if (fit_vturb) fit = fit_microturbulence(source, elements, m.records, m.ews, n_threads, broadening);
      if (!fit || fit->found) {
        if (fit) microturbulence = fit->microturbulence;
        prepared = prepare_model(source, elements, microturbulence, 0.0f, false, broadening);
        solutions = solve_abundances(*prepared, m.records, m.ews, n_threads);
        species = species_statistics(matched_lines(m.records, m.ews, solutions));
      }
    }
    if (fit && !fit->found) throw py::value_error("fit_vturb: " + fit->message);
    if (fit) {
      py::dict f;
      f["vturb"] = float32(fit->microturbulence);
      f["lower"] = float32(fit->lower);
      f["upper"] = float32(fit->upper);
      f["lower_at_range_end"] = fit->lower_at_range_end;
      f["upper_at_range_end"] = fit->upper_at_range_end;
      f["fe1_lines"] = fit->fe1_lines;
      fit_info = f;
    }
  }

  py::dict lines;
  add_identity(lines, m.lines);
  std::vector<float> log_eps, x_h, w_below, w_above, log_w;
  std::vector<int> computations;
  std::vector<char> widened;
  py::list status;
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    const AbundanceSolution& s = solutions[i];
    const bool matched = s.status == AbundanceStatus::Matched;
    const float solar = elements[*find_element(elements, m.lines[i]->atomic_number)].solar_log_abundance;
    log_eps.push_back(matched ? s.log_eps : NAN);
    x_h.push_back(matched ? s.log_eps - solar : NAN);
    w_below.push_back(s.w_below > 0.0f ? s.w_below : NAN);
    w_above.push_back(s.w_above > 0.0f ? s.w_above : NAN);
    log_w.push_back(static_cast<float>(log_reduced_width(m.ews[i], m.lines[i]->wavelength)));
    widened.push_back(s.widened);
    computations.push_back(s.computations);
    status.append(abundance_status_name(s.status));
  }
  lines["measured_ew"] = array_of(m.ews);
  lines["log_ew_over_wavelength"] = array_of(log_w);
  lines["log_eps"] = array_of(log_eps);
  lines["x_h"] = array_of(x_h);
  lines["status"] = status;
  lines["w_below"] = array_of(w_below);
  lines["w_above"] = array_of(w_above);
  lines["widened"] = bool_array(widened);
  lines["computations"] = array_of(computations);

  py::dict table;
  std::vector<int> z, ion, count;
  std::vector<double> mean, sd, error, xh, slope_ep, slope_ep_error, slope_rw, slope_rw_error;
  py::list symbols;
  for (const SpeciesStatistics& s : species) {
    const float solar = elements[*find_element(elements, s.atomic_number)].solar_log_abundance;
    z.push_back(s.atomic_number);
    symbols.append(std::string(formats::element_symbol(s.atomic_number)));
    ion.push_back(s.stage);
    count.push_back(s.count);
    mean.push_back(s.mean);
    sd.push_back(s.count > 1 ? s.standard_deviation : NAN);
    error.push_back(s.count > 1 ? s.error_of_mean : NAN);
    xh.push_back(s.mean - solar);
    slope_ep.push_back(s.versus_ep.valid ? s.versus_ep.slope : NAN);
    slope_ep_error.push_back(s.versus_ep.valid ? s.versus_ep.slope_error : NAN);
    slope_rw.push_back(s.versus_reduced_width.valid ? s.versus_reduced_width.slope : NAN);
    slope_rw_error.push_back(s.versus_reduced_width.valid ? s.versus_reduced_width.slope_error : NAN);
  }
  table["atomic_number"] = array_of(z);
  table["element"] = symbols;
  table["ion"] = array_of(ion);
  table["n"] = array_of(count);
  table["log_eps"] = array_of(mean);
  table["sd"] = array_of(sd);
  table["error_of_mean"] = array_of(error);
  table["x_h"] = array_of(xh);
  table["slope_ep"] = array_of(slope_ep);
  table["slope_ep_error"] = array_of(slope_ep_error);
  table["slope_rw"] = array_of(slope_rw);
  table["slope_rw_error"] = array_of(slope_rw_error);

  py::dict out;
  out["model"] = model_header(*prepared);
  out["lines"] = lines;
  out["species"] = table;
  const auto balance = iron_ionisation_balance(species);
  out["fe1_minus_fe2"] = balance ? py::object(py::float_(*balance)) : py::object(py::none());
  out["vturb_fit"] = fit_info;
  return out;
}

// One line: the text form "Fe 1 5250.21 0.12 -4.94", or a mapping with the columns of a line table.
formats::ListedLine line_of(const py::object& line) {
  if (py::isinstance<py::str>(line)) {
    try {
      return parse_line_text(line.cast<std::string>());
    } catch (const std::invalid_argument& e) {
      throw py::value_error(std::string("line: ") + e.what());
    }
  }
  if (!py::isinstance<py::dict>(line))
    throw py::type_error("line: a text 'ELEMENT ION WAVELENGTH EP LOGGF' or a row of a line table");
  py::dict columns;
  for (const auto& [key, value] : line.cast<py::dict>()) {
    py::list one;
    one.append(value);
    columns[key] = one;
  }
  formats::LineList list = list_of_table(columns);
  const formats::ListedLine l = list.lines.front();
  if (formats::computability(l) != formats::Computability::Usable)
    throw py::value_error("line: " + std::string(formats::element_symbol(l.atomic_number)) +
                          (l.stage == 1 || l.stage == 2 ? " is not among the elements the program computes"
                                                         : " stage " + std::to_string(l.stage) + "; allowed: 1 or 2"));
  if (l.wavelength < LOWEST_WAVELENGTH || l.wavelength > HIGHEST_WAVELENGTH)
    throw py::value_error("line: wavelength " + float_text(static_cast<float>(l.wavelength)) +
                          " Å; allowed: 3400 to 10000 Å");
  return l;
}

py::dict line_identity(const formats::ListedLine& line) {
  py::dict d;
  d["atomic_number"] = line.atomic_number;
  d["element"] = std::string(formats::element_symbol(line.atomic_number));
  d["ion"] = line.stage;
  d["wavelength"] = line.wavelength;
  d["ep"] = float32(line.excitation_potential);
  d["log_gf"] = float32(line.log_gf);
  return d;
}

py::dict growth_curve(const py::object& model_name, const std::string& model_format, double vturb, const py::object& line_spec, double start,
                      double stop, double step, const std::string& broadening_name) {
  const ModelSource source = source_of(model_name, model_format);
  const Broadening broadening = broadening_of(broadening_name);
  const float microturbulence = microturbulence_of(vturb);
  const formats::ListedLine line = line_of(line_spec);
  if (!(start >= -10.0 && stop <= 10.0 && start <= stop)) throw py::value_error("start <= stop, both from -10 to 10 dex");
  if (!(step >= 0.001 && step <= 10.0)) throw py::value_error("step: a number of dex from 0.001 to 10");
  if (abundance_offset_count(start, stop, step) > MAX_ABUNDANCE_OFFSETS)
    throw py::value_error("step: at most " + std::to_string(MAX_ABUNDANCE_OFFSETS) + " points");
  const std::vector<float> offsets = abundance_offsets(start, stop, step);
  // As `tavek cog`: the abundances are offsets from solar, no table enhancement.
  const ElementTable elements = builtin_element_table();
  const float solar = elements[*find_element(elements, line.atomic_number)].solar_log_abundance;
  std::unique_ptr<PreparedModel> prepared;
  std::vector<LineOutcome> results;
  {
    py::gil_scoped_release unlocked;
    prepared = prepare_model(source, elements, microturbulence, 0.0f, false, broadening);
    results = curve_of_growth(*prepared, formats::to_line_record(line), offsets);
  }
  std::vector<float> log_eps, ew, log_w;
  std::vector<char> widened;
  py::list status;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const LineResult& r = results[k].result;
    const float w = r.optical_depth_unusable ? NAN : r.equivalent_width;
    log_eps.push_back(solar + offsets[k]);
    ew.push_back(w);
    log_w.push_back(w > 0.0f ? static_cast<float>(log_reduced_width(w, line.wavelength)) : NAN);
    widened.push_back(results[k].widened);
    status.append(r.optical_depth_unusable ? "unusable-depth" : r.strong_line_unresolved ? "unresolved-strong" : "computed");
  }
  py::dict out;
  out["model"] = model_header(*prepared);
  out["line"] = line_identity(line);
  out["offset"] = array_of(offsets);
  out["log_eps"] = array_of(log_eps);
  out["ew"] = array_of(ew);
  out["log_ew_over_wavelength"] = array_of(log_w);
  out["widened"] = bool_array(widened);
  out["status"] = status;
  return out;
}

py::dict line_profile(const py::object& model_name, const std::string& model_format, double vturb, const py::object& line_spec,
                      const py::object& enhancements, const std::string& broadening_name) {
  const ModelSource source = source_of(model_name, model_format);
  const Broadening broadening = broadening_of(broadening_name);
  const float microturbulence = microturbulence_of(vturb);
  const formats::ListedLine line = line_of(line_spec);
  const ElementTable elements = element_table_of(enhancements);
  std::unique_ptr<PreparedModel> prepared;
  LineWorkspace ws;
  LineResult result;
  {
    py::gil_scoped_release unlocked;
    prepared = prepare_model(source, elements, microturbulence, 0.0f, false, broadening);
    ContinuumCaches caches;
    const float enhancement = elements[*find_element(elements, line.atomic_number)].enhancement;
    result = prepared->compute_one(formats::to_line_record(line), enhancement, ws, caches);
  }
  if (result.optical_depth_unusable) throw py::value_error("line: its optical-depth scale is not usable on this model");
  std::vector<float> offset(ws.profile_offset.begin(), ws.profile_offset.end());
  std::vector<float> depth(ws.relative_depth.begin(), ws.relative_depth.end());
  py::dict out;
  out["model"] = model_header(*prepared);
  out["line"] = line_identity(line);
  out["offset"] = array_of(offset);
  out["relative_depth"] = array_of(depth);
  out["ew"] = float32(result.equivalent_width);
  out["widened"] = ws.widened;
  out["unresolved_strong"] = result.strong_line_unresolved;
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The C++ core of tavek; use the package tavek.";
  // Read failures of line lists and model files become tavek.LineListError and
  // tavek.ModelFileError (defined in Python, ValueErrors with file, line and column).
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const formats::LineListError& e) {
      py::object error_type = py::module_::import("tavek._errors").attr("LineListError");
      py::object error = error_type(e.what(), e.file, e.line, e.column, e.message);
      PyErr_SetObject(error_type.ptr(), error.ptr());
    } catch (const formats::ModelFileError& e) {
      py::object error_type = py::module_::import("tavek._errors").attr("ModelFileError");
      py::object error = error_type(e.what(), e.file, e.line, e.column, e.message);
      PyErr_SetObject(error_type.ptr(), error.ptr());
    }
  });
  m.def("models", &models);
  m.def("model", &model, py::arg("name"), py::arg("model_format"));
  m.def("read_lines", &read_lines, py::arg("path"), py::arg("format"));
  m.def("equivalent_widths", &equivalent_widths, py::arg("model"), py::arg("model_format"), py::arg("vturb"), py::arg("lines"),
        py::arg("format"), py::arg("abundances"), py::arg("min_ew"), py::arg("all_lines"), py::arg("lower"),
        py::arg("upper"), py::arg("threads"), py::arg("broadening"));
  m.def("abundances", &abundances, py::arg("model"), py::arg("model_format"), py::arg("vturb"), py::arg("measured"), py::arg("format"),
        py::arg("abundances"), py::arg("fit_vturb"), py::arg("threads"), py::arg("broadening"));
  m.def("curve_of_growth", &growth_curve, py::arg("model"), py::arg("model_format"), py::arg("vturb"), py::arg("line"), py::arg("start"),
        py::arg("stop"), py::arg("step"), py::arg("broadening"));
  m.def("line_profile", &line_profile, py::arg("model"), py::arg("model_format"), py::arg("vturb"), py::arg("line"), py::arg("abundances"),
        py::arg("broadening"));
}
