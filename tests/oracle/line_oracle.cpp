#include "line_oracle.hpp"

#include <algorithm>
#include <cmath>

#include "io/layout.hpp"
#include "io/records.hpp"
#include "line/profile_grid.hpp"
#include "line/voigt.hpp"
#include "populations/partition_functions.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek::oracle {

void fit_blended_parabolas(const float* f, const float* x, int n, float* A, float* B, float* C) {
  // End sets: straight lines through the two outermost points at each end.
  C[0] = 0.0f;
  B[0] = (f[1] - f[0]) / (x[1] - x[0]);
  A[0] = f[0] - x[0] * B[0];
  C[n - 1] = 0.0f;
  B[n - 1] = (f[n - 1] - f[n - 2]) / (x[n - 1] - x[n - 2]);
  A[n - 1] = f[n - 1] - x[n - 1] * B[n - 1];
  if (n == 2) return;

  // Parabola through points j-1, j, j+1.
  for (int j = 1; j <= n - 2; ++j) {
    const float d = (f[j] - f[j - 1]) / (x[j] - x[j - 1]);
    C[j] = f[j + 1] / ((x[j + 1] - x[j]) * (x[j + 1] - x[j - 1])) -
           f[j] / ((x[j] - x[j - 1]) * (x[j + 1] - x[j])) +
           f[j - 1] / ((x[j] - x[j - 1]) * (x[j + 1] - x[j - 1]));
    B[j] = d - (x[j] + x[j - 1]) * C[j];
    A[j] = f[j - 1] - x[j - 1] * d + x[j] * x[j - 1] * C[j];
  }

  // Blend set j with the still unblended set j+1 over the interval x[j]..x[j+1];
  // the last parabola (set n-2) keeps its own shape.
  for (int j = 1; j <= n - 3; ++j) {
    if (C[j] == 0.0f) continue;
    const float wt = std::fabs(C[j + 1]) / (std::fabs(C[j]) + std::fabs(C[j + 1]));
    A[j] = A[j + 1] + wt * (A[j] - A[j + 1]);
    B[j] = B[j + 1] + wt * (B[j] - B[j + 1]);
    C[j] = C[j + 1] + wt * (C[j] - C[j + 1]);
  }
}

void integrate_optical_depth(const float* x, const float* f, int n, float* z) {
  std::array<float, MAX_DEPTHS> A, B, C;
  fit_blended_parabolas(f, x, n, A.data(), B.data(), C.data());

  // From 0 to the first two points along the straight line through them.
  z[0] = ((C[0] / 3.0f * x[0] + B[0] / 2.0f) * x[0] + A[0]) * x[0];
  z[1] = ((C[0] / 3.0f * x[1] + B[0] / 2.0f) * x[1] + A[0]) * x[1];
  if (n == 2) return;

  // Exact integral of set k over x[k]..x[k+1].
  for (int k = 1; k <= n - 2; ++k) {
    z[k + 1] = z[k] + (x[k + 1] - x[k]) *
                          (A[k] + B[k] / 2.0f * (x[k + 1] + x[k]) +
                           C[k] / 3.0f * (x[k] * x[k] + (x[k + 1] + x[k]) * x[k + 1]));
  }
}

float interpolate_table(int ntb, const float* xt, const float* yt, int n, float x,
                        std::ostream* diagnostics) {
  if (n > ntb) {
    const float f = 1e38f;
    if (diagnostics != nullptr) {
      io::write_file(*diagnostics, io::Layout("' *ERROR* N .GT. NTB, F=',1P,E12.1"), {f});
    }
    return f;
  }

  if (ntb >= 1) {
    const bool first_below = x - xt[0] < 0.0f;
    for (int i = 0; i < ntb; ++i) {
      const float delta = x - xt[i];
      if (delta == 0.0f) return yt[i];
      if ((delta < 0.0f) == first_below) continue;

      // x lies between xt[i-1] and xt[i]: the n entries around them, kept inside the table.
      int lo = i - n / 2;
      if (lo < 0) lo = 0;
      if (lo + n > ntb) lo = ntb - n;
      const int hi = lo + n - 1;

      float p = 0.0f;
      float q = 1.0f;
      for (int k = lo; k <= hi; ++k) {
        float w = x - xt[k];
        for (int j = lo; j <= hi; ++j) {
          if (j != k) w = w * (xt[k] - xt[j]);
        }
        q = q * (x - xt[k]);
        p = p + yt[k] / w;
      }
      return p * q;
    }
  }

  const float f = 1e-38f;
  if (diagnostics != nullptr) {
    io::write_file(*diagnostics, io::Layout("' *ERROR* RANGE OUT OF X, F=',1P,E12.1"), {f});
  }
  return f;
}

namespace {

constexpr float DEEPEST_NODE = FluxQuadrature::node[NQUAD - 1];

int usable_depths(const DepthArray& tau, int depths) {
  int ntb = 0;
  while (ntb < depths && tau[ntb] > 0.0f) ++ntb;
  return ntb;
}

// Flux of a scale whose first ntb depths are usable (none: the surface source
// everywhere), and log10 of its deepest usable optical depth.
float scale_flux(const DepthArray& tau, int ntb, const DepthArray& planck, std::ostream* diagnostics,
                 float& last_log_tau) {
  float s = 0.0f;
  if (ntb == 0) {
    for (int j = 0; j < NQUAD; ++j) s = s + planck[0] * FluxQuadrature::weight[j];
    return s;
  }
  DepthArray log_tau{};
  for (int d = 0; d < ntb; ++d) log_tau[d] = elementary::log10(tau[d]);
  const int last = ntb - 1;
  for (int j = 0; j < NQUAD; ++j) {
    const float x = FluxQuadrature::node[j];
    float b;
    if (x < log_tau[0]) {
      b = planck[0];
    } else if (x > log_tau[last]) {
      b = planck[last];
    } else if (ntb < 2) {
      b = planck[0];
    } else {
      b = interpolate_table(ntb, log_tau.data(), planck.data(), 2, x, diagnostics);
    }
    s = s + b * FluxQuadrature::weight[j];
  }
  last_log_tau = log_tau[last];
  return s;
}

}  // namespace

float emergent_flux(const DepthArray& tau, const DepthArray& planck, int depths, std::ostream* diagnostics) {
  float last_log_tau = 0.0f;
  return scale_flux(tau, usable_depths(tau, depths), planck, diagnostics, last_log_tau);
}

EquivalentWidthResult integrate_equivalent_width(LineWorkspace& ws, int depths, std::ostream* diagnostics) {
  bool meaningful = true;
  for (int p = 0; p < NPROF; ++p) {
    const int ntb = usable_depths(ws.optical_depth[p], depths);
    float last_log_tau = 0.0f;
    ws.flux[p] = scale_flux(ws.optical_depth[p], ntb, ws.planck_function, diagnostics, last_log_tau);
    if (ntb == 0 || (ntb < depths && last_log_tau < DEEPEST_NODE)) meaningful = false;
  }
  for (int p = 0; p < NPROF; ++p) {
    const float q = ws.flux[p] / ws.flux[NPROF - 1] * 100.0f;
    ws.relative_depth[p] = 1.0f - q / 100.0f;
  }
  float w = 0.0f;
  for (int p = 0; p < NPROF - 1; ++p)
    w = w + (ws.profile_offset[p + 1] - ws.profile_offset[p]) * (ws.relative_depth[p + 1] + ws.relative_depth[p]) / 2.0f;
  return {w * 2000.0f, meaningful};
}

float lower_level_density(const CurrentLine& line, const ElementTable& elements, const ModelAtmosphere& model,
                          const GasState& gas, int d) {
  const ElementEntry& element = elements[line.element_row];
  const float t = model.temperature[d];
  const float u1 = compute_partition_function(t, line.element_row, 1);
  const float u2 = compute_partition_function(t, line.element_row, 2);
  const float u3 = compute_partition_function(t, line.element_row, 3);
  const IonisationFractions fractions =
      compute_ionisation_fractions(t, model.electron_pressure[d], element.first_ionisation_potential,
                                   element.second_ionisation_potential, u1, u2, u3);
  const float fraction = line.stage == 1 ? fractions.neutral : fractions.singly_ionised;
  const float u = line.stage == 1 ? u1 : u2;
  const float boltzmann = elementary::exp(-line.excitation_potential * 11604.5f / t);
  return fraction * line.abundance * gas.hydrogen_nuclei_density[d] * boltzmann / (u * gas.mass_density[d]);
}

float line_opacity(const CurrentLine& line, const ElementTable& elements, const ModelAtmosphere& model,
                   const GasState& gas, float microturbulence, int d, float offset_angstrom) {
  const float n = lower_level_density(line, elements, model, gas, d);
  const float t = model.temperature[d];
  const float xi_t = microturbulence;
  const float xi_d = std::sqrt(t * 0.01651225f / elements[line.element_row].atomic_weight + xi_t * xi_t);
  const float doppler_hz = xi_d * 1e13f / line.wavelength;
  const float doppler_angstrom = xi_d * line.wavelength / 299792.5f;
  const float a = line.damping_constant / (doppler_hz * 12.5664f);
  const float kappa0 =
      line.gf * 0.01479733f * n / doppler_hz * (1.0f - elementary::exp(-1.4387862e8f / (line.wavelength * t)));
  return kappa0 * evaluate_voigt(a, offset_angstrom / doppler_angstrom);
}

namespace {

EquivalentWidthResult width_on_grid(const CurrentLine& line, const ModelAtmosphere& model, const GasState& gas,
                                    const ElementTable& elements, float microturbulence, LineWorkspace& ws) {
  for (int p = 0; p < NPROF; ++p) {
    const float offset = ws.profile_offset[p];
    for (int d = 0; d < model.depths; ++d)
      ws.opacity_ratio[d] =
          (line_opacity(line, elements, model, gas, microturbulence, d, offset) + ws.continuous_opacity[d]) / ws.reference_opacity[d];
    integrate_optical_depth(model.tau5000.data(), ws.opacity_ratio.data(), model.depths, ws.optical_depth[p].data());
  }
  return oracle::integrate_equivalent_width(ws, model.depths, nullptr);
}

}  // namespace

LineResult compute_line(const LineRecord& record, const ModelAtmosphere& model, const GasState& gas,
                        const ElementTable& elements, float microturbulence, CurrentLine& line, LineWorkspace& ws,
                        ContinuumCaches& caches) {
  // The record.
  if (record.stage <= 0 || record.stage >= 3) return {};
  const float lambda = record.wavelength_nm * 10.0f;
  const auto row = find_element(elements, record.atomic_number, Physics::Classic);
  if (!row) return {};
  line.atomic_number = record.atomic_number;
  line.stage = record.stage;
  line.element_row = *row;
  line.wavelength = lambda;
  line.excitation_potential = record.excitation_potential;
  line.log_gf = record.log_gf;
  line.abundance = abundance_per_hydrogen(elements[*row]);
  line.gf = elementary::exp10(record.log_gf);
  line.damping_constant = 1.118e16f / (lambda * lambda);

  // Continuum at the line and at 5000 A, Planck function.
  const float lambda2 = lambda * lambda;
  const float b0 = 1.19106e27f / (lambda2 * lambda2 * lambda);
  for (int d = 0; d < model.depths; ++d) {
    ws.continuous_opacity[d] = continuous_opacity(model, gas, d, lambda, caches);
    ws.reference_opacity[d] = continuous_opacity(model, gas, d, 5000.0f, caches);
    ws.planck_function[d] = b0 / (elementary::exp(1.43879e8f / (lambda * model.temperature[d])) - 1.0f);
  }

  // First grid, one widening above 150 mA.
  build_profile_grid(100.0f, ws);
  ws.widened = false;
  ws.extra_widenings = 0;
  EquivalentWidthResult w = width_on_grid(line, model, gas, elements, microturbulence, ws);
  if (w.meaningful && w.width > 150.0f) {
    build_profile_grid(1.5f * w.width, ws);
    ws.widened = true;
    w = width_on_grid(line, model, gas, elements, microturbulence, ws);
  }

  // Strong lines: the half-width doubled while the outermost point lies more
  // than 1 % below the continuum, up to 1000 A.
  for (int d = 0; d < model.depths; ++d) ws.opacity_ratio[d] = ws.continuous_opacity[d] / ws.reference_opacity[d];
  DepthArray continuum_tau;
  integrate_optical_depth(model.tau5000.data(), ws.opacity_ratio.data(), model.depths, continuum_tau.data());
  ws.continuum_flux = oracle::emergent_flux(continuum_tau, ws.planck_function, model.depths, nullptr);
  bool unresolved = false;
  while (w.meaningful && ws.flux[NPROF - 1] < ws.continuum_flux * (1.0f - 0.01f)) {
    if (ws.half_width >= 1.0e6f) {
      unresolved = true;
      break;
    }
    build_profile_grid(std::min(ws.width_estimate * 2.2582f, 811000.0f), ws);
    ws.widened = true;
    ++ws.extra_widenings;
    w = width_on_grid(line, model, gas, elements, microturbulence, ws);
  }

  ws.equivalent_width = w.width;
  LineResult result;
  result.computed = true;
  result.equivalent_width = w.width;
  result.optical_depth_unusable = !w.meaningful;
  result.strong_line_unresolved = unresolved;
  result.reported = w.meaningful && w.width > 10.0f;
  return result;
}

}  // namespace tavek::oracle
