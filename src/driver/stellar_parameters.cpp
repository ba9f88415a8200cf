#include "driver/stellar_parameters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "atmospheres/grid_interpolation.hpp"
#include "data/element_table.hpp"
#include "driver/limits.hpp"
#include "io/number_text.hpp"

namespace tavek {

namespace {

// Forward-difference steps of the Jacobian: large enough that the change of each condition
// stands well above the rounding of the line abundances (solved to ABUNDANCE_TOLERANCE), small
// against the curvature over the steps Newton's method takes.
constexpr ParameterVector DERIVATIVE_STEP = {40.0, 0.08, 0.08, 0.05};
// The largest step of one iteration (the whole step is shortened to keep every component within).
constexpr ParameterVector MAX_STEP = {500.0, 0.6, 0.6, 0.4};
// Converged when every condition of a free parameter is within its tolerance: a slope of
// 0.0003 dex/eV is 4 K in Teff on the Sun's lines, 0.003 dex of Fe I - Fe II 0.006 in log g,
// 0.003 dex per dex of W/lambda 0.005 km/s, and [M/H] - [Fe/H] 0.002 dex; all far below the
// errors that the lines' scatter gives.
constexpr ConditionVector TOLERANCE = {3.0e-4, 3.0e-3, 3.0e-3, 2.0e-3};
constexpr int LINE_SEARCH_HALVINGS = 5;
constexpr int MIN_FE1_LINES = 5;
constexpr int MIN_FE2_LINES = 2;
constexpr int CLIPPING_ROUNDS = 3;
// Line by line: a line of the star is the reference's when element, stage and wavelength agree
// (to 0.01 A).
constexpr double SAME_WAVELENGTH = 0.01;

// The iron lines of the solution, each with its measured width and, line by line, the
// reference's abundance of the same line.
struct IronLines {
  std::vector<LineRecord> records;
  std::vector<float> ews;
  std::vector<const formats::ListedLine*> lines;
  std::vector<double> reference;  // log eps of the reference's line (line by line only)
};

struct Evaluation {
  ConditionVector conditions{};
  ConditionVector errors{};
  std::vector<double> values;  // per iron line: log eps (line by line: its difference); NaN unmatched
  int fe1 = 0, fe2 = 0;
  double fe_h = 0.0, fe_h_error = 0.0;
};

class Solver {
 public:
  Solver(const ParametersRequest& request, ParametersResult& result) : request_(request), result_(result) {}

  double solar_iron = 0.0;
  double reference_metallicity = 0.0;
  bool line_by_line = false;

  // The conditions at p; ModelUnavailable where the grid has no model.
  Evaluation evaluate(const ParameterVector& p, const IronLines& iron) {
    const ModelSource source = request_.model_at(p[TEFF], p[LOGG], p[METALLICITY]);
    const auto model = prepare_model(source, builtin_element_table(), static_cast<float>(p[VTURB]), 0.0f, false,
                                     request_.physics);
    ++result_.models_prepared;
    if (solar_iron == 0.0) solar_iron = model->elements[*find_element(model->elements, 26, Physics::Modern)].solar_log_abundance;
    const std::vector<AbundanceSolution> solutions = solve_abundances(*model, iron.records, iron.ews, request_.threads);
    Evaluation e;
    e.values.assign(solutions.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> ep1, rw1, y1, y2;
    for (std::size_t i = 0; i < solutions.size(); ++i) {
      result_.width_computations += solutions[i].computations;
      if (solutions[i].status != AbundanceStatus::Matched) continue;
      double value = solutions[i].log_eps;
      if (line_by_line) value -= iron.reference[i];
      e.values[i] = value;
      if (iron.records[i].stage == 1) {
        ep1.push_back(iron.records[i].excitation_potential);
        rw1.push_back(log_reduced_width(iron.ews[i], iron.lines[i]->wavelength));
        y1.push_back(value);
      } else {
        y2.push_back(value);
      }
    }
    e.fe1 = static_cast<int>(y1.size());
    e.fe2 = static_cast<int>(y2.size());
    const auto [mean1, error1] = mean_and_error(y1);
    const auto [mean2, error2] = mean_and_error(y2);
    const LinearFit versus_ep = least_squares(ep1, y1);
    const LinearFit versus_rw = least_squares(rw1, y1);
    e.fe_h = line_by_line ? reference_metallicity + mean1 : mean1 - solar_iron;
    e.fe_h_error = error1;
    e.conditions = {versus_ep.slope, y2.empty() ? 0.0 : mean1 - mean2, versus_rw.slope, p[METALLICITY] - e.fe_h};
    e.errors = {versus_ep.slope_error, std::hypot(error1, error2), versus_rw.slope_error, error1};
    return e;
  }

  static std::pair<double, double> mean_and_error(const std::vector<double>& y) {
    if (y.empty()) return {0.0, 0.0};
    double sum = 0.0;
    for (const double v : y) sum += v;
    const double mean = sum / static_cast<double>(y.size());
    if (y.size() < 2) return {mean, 0.0};
    double squares = 0.0;
    for (const double v : y) squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / static_cast<double>(y.size() - 1));
    return {mean, sd / std::sqrt(static_cast<double>(y.size()))};
  }

 private:
  const ParametersRequest& request_;
  ParametersResult& result_;
};

// The parameters a request solves for.
std::vector<int> free_parameters(const ParametersRequest& request) {
  std::vector<int> free;
  for (int j = 0; j < STELLAR_PARAMETERS; ++j)
    if (!request.fixed[static_cast<std::size_t>(j)]) free.push_back(j);
  return free;
}

// Solves A x = b (n <= 4) by Gaussian elimination with partial pivoting; false when singular.
bool solve_linear(std::vector<std::vector<double>> a, std::vector<double> b, std::vector<double>& x) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (!(std::fabs(a[pivot][c]) > 1e-300)) return false;
    std::swap(a[pivot], a[c]);
    std::swap(b[pivot], b[c]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  x.assign(n, 0.0);
  for (std::size_t r = n; r-- > 0;) {
    double s = b[r];
    for (std::size_t k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
  }
  return true;
}

// The inverse of A (n <= 4); false when singular.
bool invert(const std::vector<std::vector<double>>& a, std::vector<std::vector<double>>& inverse) {
  const std::size_t n = a.size();
  inverse.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<double> unit(n, 0.0), column;
    unit[c] = 1.0;
    if (!solve_linear(a, unit, column)) return false;
    for (std::size_t r = 0; r < n; ++r) inverse[r][c] = column[r];
  }
  return true;
}

// Sum of the squared conditions of the free parameters in units of their tolerances.
double badness(const ConditionVector& r, const std::vector<int>& free) {
  double s = 0.0;
  for (const int j : free) s += (r[static_cast<std::size_t>(j)] / TOLERANCE[static_cast<std::size_t>(j)]) *
                                (r[static_cast<std::size_t>(j)] / TOLERANCE[static_cast<std::size_t>(j)]);
  return s;
}

bool converged(const ConditionVector& r, const std::vector<int>& free) {
  for (const int j : free)
    if (std::fabs(r[static_cast<std::size_t>(j)]) > TOLERANCE[static_cast<std::size_t>(j)]) return false;
  return true;
}

std::string point_text(const ParameterVector& p) {
  return "Teff " + io::fixed(p[TEFF], 0) + " K, log g " + io::fixed(p[LOGG], 2) + ", vturb " + io::fixed(p[VTURB], 2) +
         " km/s, [M/H] " + io::fixed(p[METALLICITY], 2);
}

// Keeps the microturbulence within the limits the computation takes.
ParameterVector within_limits(ParameterVector p) {
  p[VTURB] = std::clamp(p[VTURB], limits::VTURB.lower, limits::VTURB.upper);
  return p;
}

}  // namespace

ModelAtParameters models_of_grid(std::shared_ptr<const atmospheres::AtmosphereGrid> grid, int depths) {
  return [grid, depths](double teff, double logg, double metallicity) -> ModelSource {
    try {
      return import_model(atmospheres::interpolate_model(
          *grid, {static_cast<float>(teff), static_cast<float>(logg), static_cast<float>(metallicity)}),
                          depths);
    } catch (const atmospheres::GridPointError& e) {
      throw ModelUnavailable(e.what());
    }
  };
}

void validate(const ParametersRequest& request) {
  if (!request.model_at) throw RequestError("model", "no grid of models to interpolate in");
  for (int j = 0; j < STELLAR_PARAMETERS; ++j)
    if (!std::isfinite(request.start[static_cast<std::size_t>(j)]))
      throw RequestError(PARAMETER_NAMES[j], "the start is not a number");
  if (const auto why = outside(limits::VTURB, request.start[VTURB])) throw RequestError("vturb", *why);
  if (request.reference && !request.reference->lines) throw RequestError("reference", "no list of widths");
  if (request.reference) {
    const ParameterVector& p = request.reference->parameters;
    for (int j = 0; j < STELLAR_PARAMETERS; ++j)
      if (!std::isfinite(p[static_cast<std::size_t>(j)]))
        throw RequestError("reference_params", std::string(PARAMETER_NAMES[j]) + " is not a number");
    if (const auto why = outside(limits::VTURB, p[VTURB]))
      throw RequestError("reference_params", "vturb " + *why);
  }
  if (!(request.clip_sigma == 0.0 || request.clip_sigma >= 1.0))
    throw RequestError("clip", "allowed: 0 (no clipping) or a number of standard deviations from 1");
  if (request.max_iterations < 1) throw RequestError("max_iterations", "allowed: 1 or more");
  if (request.threads < 1) throw RequestError("threads", "allowed: 1 or more");
}

ParametersResult solve_stellar_parameters(const formats::LineList& list, const ParametersRequest& request) {
  validate(request);
  ParametersResult result;
  Solver solver(request, result);
  const std::vector<int> free = free_parameters(request);

  // The iron lines, and line by line the reference's abundance of each.
  const MeasuredLines measured = select_measured(list, request.strict, request.physics.set);
  IronLines iron;
  for (std::size_t i = 0; i < measured.records.size(); ++i) {
    const LineRecord& r = measured.records[i];
    if (r.atomic_number != 26 || (r.stage != 1 && r.stage != 2)) continue;
    iron.records.push_back(r);
    iron.ews.push_back(measured.ews[i]);
    iron.lines.push_back(measured.lines[i]);
  }
  if (request.reference) {
    solver.line_by_line = true;
    const ParameterVector& q = request.reference->parameters;
    solver.reference_metallicity = q[METALLICITY];
    const MeasuredLines all = select_measured(*request.reference->lines, false, request.physics.set);
    MeasuredLines ref;  // its iron lines: the others have no use here
    for (std::size_t k = 0; k < all.records.size(); ++k)
      if (all.records[k].atomic_number == 26) {
        ref.lines.push_back(all.lines[k]);
        ref.records.push_back(all.records[k]);
        ref.ews.push_back(all.ews[k]);
      }
    ModelSource source;
    try {
      source = request.model_at(q[TEFF], q[LOGG], q[METALLICITY]);
    } catch (const ModelUnavailable& e) {
      throw RequestError("reference_params", e.what());
    }
    const auto model = prepare_model(source, builtin_element_table(), static_cast<float>(q[VTURB]), 0.0f, false,
                                     request.physics);
    ++result.models_prepared;
    const std::vector<AbundanceSolution> solutions = solve_abundances(*model, ref.records, ref.ews, request.threads);
    for (const AbundanceSolution& s : solutions) result.width_computations += s.computations;
    IronLines kept;
    for (std::size_t i = 0; i < iron.records.size(); ++i) {
      std::optional<double> reference;
      for (std::size_t k = 0; k < ref.records.size(); ++k) {
        if (ref.records[k].atomic_number == 26 && ref.records[k].stage == iron.records[i].stage &&
            std::fabs(ref.lines[k]->wavelength - iron.lines[i]->wavelength) <= SAME_WAVELENGTH &&
            solutions[k].status == AbundanceStatus::Matched)
          reference = solutions[k].log_eps;
      }
      if (!reference) {
        result.clipped.push_back({iron.lines[i], 0.0, 0.0, "no solved line of the reference at this wavelength"});
        continue;
      }
      kept.records.push_back(iron.records[i]);
      kept.ews.push_back(iron.ews[i]);
      kept.lines.push_back(iron.lines[i]);
      kept.reference.push_back(*reference);
    }
    iron = std::move(kept);
  }
  const auto count = [&](int stage) {
    return static_cast<int>(std::count_if(iron.records.begin(), iron.records.end(),
                                          [&](const LineRecord& r) { return r.stage == stage; }));
  };
  if (count(1) < MIN_FE1_LINES)
    throw RequestError("measured", std::to_string(count(1)) + " Fe I lines; the parameters need at least " +
                                       std::to_string(MIN_FE1_LINES));
  if (!request.fixed[LOGG] && count(2) < MIN_FE2_LINES)
    throw RequestError("measured", std::to_string(count(2)) + " Fe II lines; log g needs at least " +
                                       std::to_string(MIN_FE2_LINES) + " (or fix it)");

  ParameterVector p = within_limits(request.start);
  Evaluation e;
  try {
    e = solver.evaluate(p, iron);
  } catch (const ModelUnavailable& error) {
    throw RequestError("start", error.what());
  }
  std::vector<std::vector<double>> jacobian;
  bool jacobian_here = false;  // computed at p
  auto compute_jacobian = [&]() -> bool {
    const std::size_t n = free.size();
    jacobian.assign(n, std::vector<double>(n, 0.0));
    for (std::size_t c = 0; c < n; ++c) {
      const std::size_t j = static_cast<std::size_t>(free[c]);
      double h = DERIVATIVE_STEP[j];
      ParameterVector q = p;
      q[j] += h;
      if (j == VTURB && q[j] > limits::VTURB.upper) {
        h = -h;
        q[j] = p[j] + h;
      }
      Evaluation eq;
      try {
        eq = solver.evaluate(q, iron);
      } catch (const ModelUnavailable&) {  // at the grid's edge: the step the other way
        h = -h;
        q[j] = p[j] + h;
        try {
          eq = solver.evaluate(q, iron);
        } catch (const ModelUnavailable&) {
          return false;
        }
      }
      for (std::size_t r = 0; r < n; ++r) {
        const std::size_t i = static_cast<std::size_t>(free[r]);
        jacobian[r][c] = (eq.conditions[i] - e.conditions[i]) / h;
      }
    }
    jacobian_here = true;
    return true;
  };

  // Newton's method from p; true when converged.
  auto newton = [&]() -> bool {
    for (int iteration = 0;; ++iteration) {
      result.iterations.push_back({p, e.conditions, e.fe1, e.fe2});
      if (free.empty() || converged(e.conditions, free)) return true;
      if (iteration == request.max_iterations) {
        result.message = "no convergence in " + std::to_string(request.max_iterations) + " iterations";
        return false;
      }
      if (!compute_jacobian()) {
        result.message = "at " + point_text(p) + " the grid has no model on either side of a parameter";
        return false;
      }
      std::vector<double> minus_r, step;
      for (const int j : free) minus_r.push_back(-e.conditions[static_cast<std::size_t>(j)]);
      if (!solve_linear(jacobian, minus_r, step)) {
        result.message = "at " + point_text(p) + " the conditions do not depend on the parameters (singular Jacobian)";
        return false;
      }
      double shorten = 1.0;
      for (std::size_t c = 0; c < free.size(); ++c) {
        const double limit = MAX_STEP[static_cast<std::size_t>(free[c])];
        if (std::fabs(step[c]) * shorten > limit) shorten = limit / std::fabs(step[c]);
      }
      // Backtracking: the step halved until the conditions improve and the grid has the model.
      bool accepted = false;
      for (int halving = 0; halving <= LINE_SEARCH_HALVINGS && !accepted; ++halving, shorten *= 0.5) {
        ParameterVector q = p;
        for (std::size_t c = 0; c < free.size(); ++c) q[static_cast<std::size_t>(free[c])] += shorten * step[c];
        q = within_limits(q);
        try {
          Evaluation eq = solver.evaluate(q, iron);
          if (badness(eq.conditions, free) < badness(e.conditions, free) || halving == LINE_SEARCH_HALVINGS) {
            p = q;
            e = std::move(eq);
            accepted = true;
            jacobian_here = false;
          }
        } catch (const ModelUnavailable&) {
        }
      }
      if (!accepted) {
        result.message = "from " + point_text(p) + " every step leaves the grid";
        return false;
      }
    }
  };

  // Sigma clipping: after each solution, the lines further than clip_sigma standard deviations
  // from their species' mean (Fe I, Fe II apart) are left out and the parameters solved again
  // from there, for at most CLIPPING_ROUNDS rounds; the clipped lines are listed.
  result.converged = newton();
  for (int round = 0; result.converged && request.clip_sigma > 0.0 && round < CLIPPING_ROUNDS; ++round) {
    IronLines kept;
    for (const int stage : {1, 2}) {
      std::vector<double> v;
      for (std::size_t i = 0; i < iron.records.size(); ++i)
        if (iron.records[i].stage == stage && std::isfinite(e.values[i])) v.push_back(e.values[i]);
      const auto [mean, error] = Solver::mean_and_error(v);
      const double sd = error * std::sqrt(static_cast<double>(v.size()));
      for (std::size_t i = 0; i < iron.records.size(); ++i) {
        if (iron.records[i].stage != stage) continue;
        const double deviation = sd > 0.0 ? (e.values[i] - mean) / sd : 0.0;
        if (std::isfinite(e.values[i]) && std::fabs(deviation) > request.clip_sigma) {
          result.clipped.push_back({iron.lines[i], e.values[i], deviation,
                                    "more than " + io::shortest(static_cast<float>(request.clip_sigma)) +
                                        " standard deviations from the mean of Fe " + (stage == 1 ? "I" : "II")});
          continue;
        }
        kept.records.push_back(iron.records[i]);
        kept.ews.push_back(iron.ews[i]);
        kept.lines.push_back(iron.lines[i]);
        if (solver.line_by_line) kept.reference.push_back(iron.reference[i]);
      }
    }
    if (kept.records.size() == iron.records.size()) break;
    iron = std::move(kept);
    e = solver.evaluate(p, iron);
    jacobian_here = false;
    result.converged = newton();
  }
  result.parameters = p;
  result.conditions = e.conditions;
  result.condition_errors = e.errors;
  result.fe_h = e.fe_h;
  result.fe_h_error = e.fe_h_error;
  result.fe1_lines = e.fe1;
  result.fe2_lines = e.fe2;
  // Uncertainties: the conditions' standard errors (the slopes' from the scatter about the fit,
  // the means' from the lines' scatter) carried to the parameters through the inverse Jacobian
  // at the solution, to first order: Cov_p = J^-1 diag(sigma_r^2) J^-T (linear propagation of
  // errors: Bevington & Robinson, Data Reduction and Error Analysis for the Physical Sciences,
  // 3rd ed., ch. 3; the conditions' errors taken as independent).
  if (result.converged && !free.empty() && (jacobian_here || compute_jacobian())) {
    std::vector<std::vector<double>> inverse;
    if (invert(jacobian, inverse)) {
      for (std::size_t r = 0; r < free.size(); ++r) {
        double variance = 0.0;
        for (std::size_t c = 0; c < free.size(); ++c) {
          const double s = e.errors[static_cast<std::size_t>(free[c])];
          variance += inverse[r][c] * inverse[r][c] * s * s;
        }
        result.errors[static_cast<std::size_t>(free[r])] = std::sqrt(variance);
      }
    }
  }
  // Every line at the solution, as `abundances` gives them.
  if (result.converged) {
    AbundanceRequest a;
    a.model = request.model_at(p[TEFF], p[LOGG], p[METALLICITY]);
    a.elements = builtin_element_table();
    a.vturb = static_cast<float>(p[VTURB]);
    a.strict = request.strict;
    a.physics = request.physics;
    a.threads = request.threads;
    analyse_abundances(list, a, result.abundances);
  }
  return result;
}

}  // namespace tavek
