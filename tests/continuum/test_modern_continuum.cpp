// The modern continuous opacity summed at one layer: the tau5000 = 1 layer of the
// MARCS solar model (Gustafsson et al. 2008), whose partial pressures of H I, H-
// and H2 it reads; what the model does not give (protons, the neutral metals) is
// set by the Saha equation with rounded partition functions, enough for the
// shares of the sources.
#include "continuum/modern_continuum.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "continuum/hminus_bound_free.hpp"
#include "continuum/hminus_free_free.hpp"
#include "continuum/continuous_opacity.hpp"
#include "modern_continuum_oracle.hpp"
#include "modern_test_data.hpp"
#include "printed_value.hpp"
#include "production.hpp"

namespace tavek {
namespace {

constexpr double K_ERG = 1.380649e-16;
constexpr double K_EV = 8.617333e-5;

// n(ion) / n(neutral) by the Saha equation, at T and n_e.
double saha_ratio(double T, double n_e, double chi, double u0, double u1) {
  return 2.0 * u1 / u0 * 2.4147e15 * std::pow(T, 1.5) * std::exp(-chi / (K_EV * T)) / n_e;
}

// The layer of marcs-sun.mod nearest log tau5000 = 0, or T = 0 when the file is absent.
ModernContinuumLayer solar_tau_one_layer() {
  ModernContinuumLayer layer;
  const auto path = testing::shared_file("formats", "marcs-sun.mod");
  if (path.empty()) return layer;
  std::ifstream in(path);
  std::string line;
  int k_best = 0;
  double best = 1e9, T = 0, pe = 0;
  while (std::getline(in, line) && line.find("Model structure") == std::string::npos) {
  }
  std::getline(in, line);  // column heads
  while (std::getline(in, line) && line.find("lgTauR") == std::string::npos) {
    int k;
    double tau_r, tau5, depth, t, p_e;
    if (std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf", &k, &tau_r, &tau5, &depth, &t, &p_e) != 6) continue;
    if (std::fabs(tau5) < best) best = std::fabs(tau5), k_best = k, T = t, pe = p_e;
  }
  while (std::getline(in, line) && line.find("lgPgas   H I") == std::string::npos) {
  }
  double lg_hi = 0, lg_hminus = 0, lg_h2 = 0;
  while (std::getline(in, line)) {
    int k;
    double lg_pgas;
    if (std::sscanf(line.c_str(), "%d %lf %lf %lf %lf", &k, &lg_pgas, &lg_hi, &lg_hminus, &lg_h2) == 5 && k == k_best)
      break;
  }
  const double kt = K_ERG * T;
  const double n_e = pe / kt;
  const double n_hi = std::pow(10.0, lg_hi) / kt;
  const double n_hii = n_hi * saha_ratio(T, n_e, 13.598434, 2.0, 1.0);
  const double n_h2 = std::pow(10.0, lg_h2) / kt;
  const double n_h = n_hi + n_hii + 2.0 * n_h2;
  layer.T = static_cast<float>(T);
  layer.n_e = static_cast<float>(n_e);
  layer.n_hi = static_cast<float>(n_hi);
  layer.u_hi = 2.0f;
  layer.n_hii = static_cast<float>(n_hii);
  layer.n_hminus = static_cast<float>(std::pow(10.0, lg_hminus) / kt);
  layer.n_h2 = static_cast<float>(n_h2);
  layer.n_hei = static_cast<float>(n_h * std::pow(10.0, 10.93 - 12.0));
  layer.u_hei = 1.0f;
  // Abundances of the model file (log eps), ionisation energies (eV) and
  // partition functions of the neutral and the ion near 6500 K (Gray, App. D, rounded).
  const struct {
    double log_eps, chi, u0, u1;
  } metals[METAL_ABSORBERS] = {
      {8.39, 11.2603, 9.3, 5.9},  // C
      {7.53, 7.6462, 1.05, 2.0},  // Mg
      {6.37, 5.9858, 5.9, 1.0},   // Al
      {7.51, 8.1517, 9.6, 5.7},   // Si
      {6.31, 6.1132, 1.3, 2.3},   // Ca
      {7.45, 7.9025, 30.0, 44.0}, // Fe
  };
  for (int i = 0; i < METAL_ABSORBERS; ++i) {
    const auto& m = metals[i];
    const double n = n_h * std::pow(10.0, m.log_eps - 12.0);
    layer.n_metal[i] = static_cast<float>(n / (1.0 + saha_ratio(T, n_e, m.chi, m.u0, m.u1)));
    layer.u_metal[i] = static_cast<float>(m.u0);
  }
  return layer;
}

TEST(ModernContinuum, HminusDominatesTheSolarPhotosphereAt5000A) {
  const ModernContinuumLayer layer = solar_tau_one_layer();
  if (layer.T == 0.0f) GTEST_SKIP() << "formats/marcs-sun.mod of the shared data is absent";
  std::printf("MARCS Sun, log tau5000 ~ 0: T = %.1f K, n_e = %.3e, n(H I) = %.3e, n(H-) = %.3e, n(H II) = %.3e,"
              " n(H2) = %.3e cm^-3\n",
              layer.T, layer.n_e, layer.n_hi, layer.n_hminus, layer.n_hii, layer.n_h2);
  std::printf("%7s %10s | shares of the total (%%): %s\n", "lambda", "total/cm", "H-bf H-ff Hbf Hff He-ff H2+ C Mg Al Si Ca Fe e Ray");
  for (float lambda : {3500.0f, 4000.0f, 5000.0f, 8000.0f, 16000.0f}) {
    const ModernContinuumSources s = modern_continuum_sources(layer, lambda);
    const ModernContinuumOpacity o = sum_modern_continuum(s);
    const float total = o.absorption + o.scattering;
    const float parts[] = {s.hminus_bound_free, s.hminus_free_free, s.hydrogen_bound_free, s.hydrogen_free_free,
                           s.heminus_free_free, s.h2plus, s.metal[0], s.metal[1], s.metal[2], s.metal[3],
                           s.metal[4], s.metal[5], s.electron_scattering, s.rayleigh};
    std::printf("%7.0f %10.3e |", lambda, total);
    float sum = 0.0f;
    for (float p : parts) {
      std::printf(" %5.2f", 100.0f * p / total);
      sum = sum + p;
    }
    std::printf("\n");
    EXPECT_NEAR(sum / total, 1.0f, 1e-5f) << "the sum is the sum of its sources";
    if (lambda == 5000.0f) {
      EXPECT_GT((s.hminus_bound_free + s.hminus_free_free) / total, 0.8f);
      EXPECT_LT(o.scattering_fraction(), 0.02f);  // S = B with kappa + sigma is adequate here
    }
  }
}

// The H- bound-free + free-free per H I atom and unit electron pressure (1e-26 cm^2
// per dyn cm^-2, stimulated emission included) against the classic fit, n(H-)
// from the Saha equation (binding energy 0.754195 eV; Lykke et al. 1991).
TEST(ModernContinuum, HminusAgainstTheClassicFit) {
  std::printf("%8s %8s %10s %10s %7s\n", "T", "lambda", "modern", "classic", "ratio");
  for (float T : {5040.0f, 6450.0f, 8000.0f})
    for (float lambda : {4000.0f, 5000.0f, 8000.0f, 12000.0f, 16000.0f}) {
      const double kt_ev = K_EV * T;
      const double n_e = 1e14, n_h1 = 1e17;
      const double n_hminus = n_h1 * n_e * 0.25 * 4.1412e-16 * std::pow(T, -1.5) * std::exp(0.754195 / kt_ev);
      const double pe = n_e * K_ERG * T;
      const double modern = (hminus_bound_free(T, static_cast<float>(n_hminus), lambda) +
                             hminus_free_free(T, static_cast<float>(n_e), static_cast<float>(n_h1), lambda)) /
                            (n_h1 * pe) * 1e26;
      HminusCache cache;
      const double classic = testing::hminus_absorption(T, testing::frequency_of(lambda), cache);
      std::printf("%8.0f %8.0f %10.4f %10.4f %7.3f\n", T, lambda, modern, classic, modern / classic);
      EXPECT_NEAR(modern / classic, 1.0, 0.1) << T << " K, " << lambda << " A";
    }
}

}  // namespace
}  // namespace tavek

namespace tavek {
namespace {

// Bit patterns, so that a NaN (a Gaunt factor read outside its grid) equals itself.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// A layer at temperature T with densities in the proportions of a solar layer, scaled by `rho`.
ModernContinuumLayer layer_at(float T, float rho) {
  ModernContinuumLayer l;
  l.T = T;
  l.n_e = 3e13f * rho * (T / 5000.0f) * (T / 5000.0f);
  l.n_hi = 1e17f * rho;
  l.u_hi = 2.0f;
  l.n_hii = 1e13f * rho * (T / 5000.0f);
  l.n_hminus = 5e9f * rho;
  l.n_hei = 8.5e15f * rho;
  l.n_h2 = 1e13f * rho * (5000.0f / T);
  for (int i = 0; i < METAL_ABSORBERS; ++i) {
    l.n_metal[i] = 1e11f * rho / static_cast<float>(i + 1);
    l.u_metal[i] = 5.0f + static_cast<float>(i) * 4.0f;
  }
  return l;
}

// The factored evaluation (layer factors once, wavelength factors once, through the run's cache
// when asked along a line's depths and then at another line) equals each source's formula
// evaluated on the spot, bit for bit: from 912 A to 10^5 A (every branch: beyond the Lyman limit
// for H2+, each metal edge, the quasi-continuum ending at the photon's edge beyond 65876 A) and
// from 3000 K to 48700 K.
TEST(ModernContinuum, FactoredEqualsTheFormulasBitForBit) {
  std::vector<float> wavelengths;
  for (double w = 912.0; w < 1.0e5; w *= 1.0021) wavelengths.push_back(static_cast<float>(w));
  for (float edge : {3647.0f, 3757.0f, 3878.0f, 4996.5f, 6988.0f, 8206.0f, 65876.0f})
    for (float d : {-0.5f, 0.0f, 0.5f}) wavelengths.push_back(edge + d);
  std::vector<ModernLayerFactors> layers;
  for (float T : {3000.0f, 4000.0f, 5000.0f, 5777.0f, 6500.0f, 8000.0f, 12000.0f, 20000.0f, 48700.0f})
    for (float rho : {1e-4f, 1e-2f, 1.0f}) layers.push_back(modern_layer_factors(layer_at(T, rho)));
  ContinuumCaches caches;
  for (float lambda : wavelengths) {
    for (const ModernLayerFactors& f : layers) {
      if (caches.modern.lambda != lambda) caches.modern = modern_wavelength_factors(lambda);
      const ModernContinuumSources got = modern_continuum_sources(f, caches.modern);
      const ModernContinuumSources want = oracle::modern_continuum_sources(f.layer, lambda);
      const auto where = [&] { return std::to_string(lambda) + " A, " + std::to_string(f.layer.T) + " K"; };
      ASSERT_EQ(bits(got.hminus_bound_free), bits(want.hminus_bound_free)) << where();
      ASSERT_EQ(bits(got.hminus_free_free), bits(want.hminus_free_free)) << where();
      ASSERT_EQ(bits(got.hydrogen_bound_free), bits(want.hydrogen_bound_free)) << where();
      ASSERT_EQ(bits(got.hydrogen_free_free), bits(want.hydrogen_free_free)) << where();
      ASSERT_EQ(bits(got.heminus_free_free), bits(want.heminus_free_free)) << where();
      ASSERT_EQ(bits(got.h2plus), bits(want.h2plus)) << where();
      for (int i = 0; i < METAL_ABSORBERS; ++i) ASSERT_EQ(bits(got.metal[i]), bits(want.metal[i])) << where() << ", " << i;
      ASSERT_EQ(bits(got.electron_scattering), bits(want.electron_scattering)) << where();
      ASSERT_EQ(bits(got.rayleigh), bits(want.rayleigh)) << where();
    }
  }
}

}  // namespace
}  // namespace tavek
