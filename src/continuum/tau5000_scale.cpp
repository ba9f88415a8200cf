// The optical depth at 5000 A of a model given on a column-mass scale m (g cm^-2), on the
// program's own terms: the gas state of each layer from T and Pe = Ne k T
// (model/gas_state.cpp), the continuous absorption per gram at 5000 A of the program's
// continuum (continuous_opacity.cpp: H, H-, C, Si, Mg, true absorption only), and
// tau5000 = integral of kappa dm from the top, by the trapezoid rule between layers and with the
// first layer's kappa from the surface to it. The line computation divides by the same kappa, so
// a model on this scale is consistent with the program that uses it (the scale of the built-in
// models was made the same way from the Kurucz 1993 ATLAS9 structures).
#include "continuum/tau5000_scale.hpp"

#include <algorithm>
#include <cmath>

#include "continuum/continuous_opacity.hpp"
#include "model/gas_state.hpp"

namespace tavek {

std::vector<float> continuum_5000_of_layers(std::span<const float> temperature,
                                            std::span<const float> log_electron_density) {
  // The layers go through the run's own per-depth code MAX_DEPTHS at a time; unused depths of the
  // last batch repeat its last layer (each depth's opacity depends on that depth alone).
  std::vector<float> kappa;
  const std::size_t n = temperature.size();
  ContinuumCaches caches;
  for (std::size_t first = 0; first < n; first += MAX_DEPTHS) {
    ModelColumns columns;
    columns.depths = MAX_DEPTHS;
    for (int d = 0; d < MAX_DEPTHS; ++d) {
      const std::size_t j = std::min(first + static_cast<std::size_t>(d), n - 1);
      columns.temperature[d] = temperature[j];
      columns.log_electron_density[d] = log_electron_density[j];
    }
    const ModelAtmosphere model = linear_model_atmosphere(columns, 0, 0.0f);
    GasState gas;
    for (int d = 0; d < MAX_DEPTHS; ++d) compute_gas_state(model, d, gas);
    const Continuum5000 c = precompute_continuum_5000(precompute_continuum(model, gas), caches);
    for (int d = 0; d < MAX_DEPTHS && first + static_cast<std::size_t>(d) < n; ++d) kappa.push_back(c.kappa[d]);
  }
  return kappa;
}

std::vector<float> tau5000_of_layers(std::span<const float> column_mass, std::span<const float> kappa_5000) {
  std::vector<float> tau;
  for (std::size_t j = 0; j < column_mass.size(); ++j) {
    if (j == 0)
      tau.push_back(kappa_5000[0] * column_mass[0]);
    else
      tau.push_back(tau.back() + (kappa_5000[j] + kappa_5000[j - 1]) / 2.0f * (column_mass[j] - column_mass[j - 1]));
  }
  return tau;
}

}  // namespace tavek
