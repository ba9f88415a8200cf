// The modern physics' flux of one optical-depth scale (the source function linear in ln tau,
// integrated exactly against E2) against an independent numerical integral, its smoothness in the
// optical depths against the node quadrature's kinks, and the widening of the profile grid that
// keeps the narrower grid's inner part.
#include "line/flux_formal_solution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "line/equivalent_width.hpp"
#include "line/profile_grid.hpp"

namespace tavek {
namespace {

// The surface at 1e-20, then 1e-4 ... 100 in steps of 1/3 dex (the shape of the models' scales).
DepthArray model_like_depths(double factor = 1.0) {
  DepthArray t{};
  t[0] = static_cast<float>(1e-20 * factor);
  for (int d = 1; d < BUILTIN_DEPTHS; ++d) t[d] = static_cast<float>(std::pow(10.0, -4.0 + (d - 1) / 3.0) * factor);
  return t;
}

// A source function rising inwards as a Planck function does, not linear in anything.
DepthArray rising_source() {
  DepthArray s{};
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) s[d] = static_cast<float>(1.0 + 0.02 * d * d + 0.3 * std::sin(0.7 * d));
  return s;
}

long double e2(long double x) { return std::exp(-x) + x * std::expint(-x); }      // E1(x) = -Ei(-x)
long double e3(long double x) { return (std::exp(-x) - x * e2(x)) / 2.0L; }

// The integral of S E2 over tau, S linear in ln tau between the first ntb depths and constant
// beyond them, by Simpson's rule in ln tau (4000 steps an interval), E2 from the C++ library.
double reference_flux(const DepthArray& tau, int ntb, const DepthArray& s) {
  long double f = s[0] * (0.5L - e3(tau[0])) + s[ntb - 1] * e3(tau[ntb - 1]);
  for (int i = 0; i + 1 < ntb; ++i) {
    const long double u0 = std::log(static_cast<long double>(tau[i])), u1 = std::log(static_cast<long double>(tau[i + 1]));
    const int n = 4000;
    const long double h = (u1 - u0) / n;
    long double sum = 0.0L;
    for (int k = 0; k <= n; ++k) {
      const long double u = u0 + k * h, t = std::exp(u);
      const long double source = s[i] + (s[i + 1] - s[i]) * (u - u0) / (u1 - u0);
      const long double weight = k == 0 || k == n ? 1.0L : (k % 2 ? 4.0L : 2.0L);
      sum += weight * source * e2(t) * t;
    }
    f += sum * h / 3.0L;
  }
  return static_cast<double>(f);
}

TEST(LinearSourceFlux, IsTheIntegralOfTheSourceFunctionAgainstE2) {
  struct Case {
    double factor;  // of the optical depths: a continuum, a line's wing, a saturated core
    int ntb;        // usable depths
  };
  for (const Case c : {Case{1.0, BUILTIN_DEPTHS}, Case{0.05, BUILTIN_DEPTHS}, Case{30.0, BUILTIN_DEPTHS}, Case{1e4, BUILTIN_DEPTHS}, Case{1.0, 12}}) {
    const DepthArray tau = model_like_depths(c.factor), s = rising_source();
    const double expected = reference_flux(tau, c.ntb, s);
    EXPECT_NEAR(linear_source_flux(tau, c.ntb, s), expected, 1e-6 * expected) << c.factor << " " << c.ntb;
  }
  DepthArray constant;
  constant.fill(3.0f);
  EXPECT_NEAR(linear_source_flux(model_like_depths(), BUILTIN_DEPTHS, constant), 1.5f, 1e-6f);
}

// The flux of a scale that a line stretches at the top, tau (1 + c / (1 + tau)), for a line
// strength c in small steps: the largest change of its second difference from one step to the
// next, against the largest second difference. A kink (a node crossing a depth point) makes it
// jump; a smooth function changes it by a step's share.
double roughness(FluxSolution solution) {
  const DepthArray base = model_like_depths(), s = rising_source();
  std::vector<double> f;
  for (int k = 0; k <= 150; ++k) {
    const double c = std::pow(10.0, -1.0 + k / 50.0);
    DepthArray tau;
    for (int d = 0; d < BUILTIN_DEPTHS; ++d) tau[d] = static_cast<float>(base[d] * (1.0 + c / (1.0 + base[d])));
    f.push_back(emergent_flux(tau, s, BUILTIN_DEPTHS, solution));
  }
  double largest = 0.0, jump = 0.0;
  std::vector<double> second;
  for (std::size_t k = 1; k + 1 < f.size(); ++k) second.push_back(f[k - 1] - 2.0 * f[k] + f[k + 1]);
  for (std::size_t k = 0; k < second.size(); ++k) {
    largest = std::max(largest, std::fabs(second[k]));
    if (k > 0) jump = std::max(jump, std::fabs(second[k] - second[k - 1]));
  }
  return jump / largest;
}

TEST(LinearSourceFlux, IsSmoothInTheOpticalDepthsWhereTheNodeQuadratureHasKinks) {
  const double linear = roughness(FluxSolution::LinearSource), nodes = roughness(FluxSolution::NodeQuadrature);
  std::printf("largest jump of the second difference: %.3f (node quadrature %.3f)\n", linear, nodes);
  EXPECT_GT(nodes, 0.5);
  EXPECT_LT(linear, 0.1);  // 0.04: the change of a smooth curvature over one step
}

// Relative depths of a Lorentzian line, A / (1 + (x / x0)^2), on the profile grid of ws.
void lorentzian(LineWorkspace& ws, double a, double x0) {
  for (int p = 0; p < NPROF; ++p) {
    const double u = ws.profile_offset[p] / x0;
    ws.relative_depth[p] = static_cast<float>(a / (1.0 + u * u));
  }
}

// The trapezoid over the grid and the damping wing beyond it, as the modern physics sums (mA).
double width_on_grid(const LineWorkspace& ws) {
  double w = 0.0;
  for (int p = 0; p + 1 < NPROF; ++p)
    w += (double(ws.profile_offset[p + 1]) - ws.profile_offset[p]) * (ws.relative_depth[p] + ws.relative_depth[p + 1]) / 2.0;
  return (w + double(ws.relative_depth[NPROF - 1]) * ws.profile_offset[NPROF - 1]) * 2000.0;
}

TEST(WidenedWidth, KeepsTheNarrowerGridsInnerPartAndAddsTheWingsBeyond) {
  // A core of 0.5 A: the 19 points of the narrower grid (half-width 10.9 A) sample it with twice
  // the resolution of the grid widened to 21.4 A.
  const double a = 0.9, x0 = 0.5, exact = M_PI * a * x0 * 1000.0;  // both wings, mA
  LineWorkspace narrow, wide;
  build_profile_grid(4000.0f, narrow);
  build_profile_grid(4000.0f * 2.2582f, wide);
  lorentzian(narrow, a, x0);
  lorentzian(wide, a, x0);
  const double widened = widened_width(wide, narrower_grid(narrow, static_cast<float>(width_on_grid(narrow))));
  // The narrower grid's own width (its damping wing beyond 10.9 A was the Lorentzian's x^-2), and
  // half the error of the wider grid alone.
  EXPECT_NEAR(widened, width_on_grid(narrow), 3e-4 * exact);
  EXPECT_LT(std::fabs(widened - exact), 0.02 * exact);
  EXPECT_GT(std::fabs(width_on_grid(wide) - exact), 1.8 * std::fabs(widened - exact));
}

}  // namespace
}  // namespace tavek
