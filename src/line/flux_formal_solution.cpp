// The flux of one optical-depth scale with the source function linear in ln tau between the depth
// points, integrated exactly against E2 (flux_formal_solution.hpp; Mihalas 1978, ch. 2).
#include "line/flux_formal_solution.hpp"

#include <array>

#include "numeric/elementary_functions.hpp"
#include "numeric/exponential_integral.hpp"

namespace tavek {

float linear_source_flux(const DepthArray& tau, int ntb, const DepthArray& planck) {
  std::array<numeric::E3LogIntegral, MAX_DEPTHS> g;
  std::array<double, MAX_DEPTHS> ln_tau;
  for (int d = 0; d < ntb; ++d) {
    ln_tau[d] = elementary::log_table_wide(tau[d]);
    g[d] = numeric::e3_log_integral(tau[d], ln_tau[d]);
  }
  float flux = planck[0] * 0.5f;
  for (int i = 0; i + 1 < ntb; ++i) {
    const double span = ln_tau[i + 1] - ln_tau[i];
    const double mean_e3 = 0.5 - (span != 0.0 ? (g[i + 1].value - g[i].value) / span : g[i].slope);
    flux = flux + (planck[i + 1] - planck[i]) * static_cast<float>(mean_e3);
  }
  return flux;
}

}  // namespace tavek
