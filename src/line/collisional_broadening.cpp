// Collisional and radiative damping of a line at every depth (full broadening), in rad s^-1.
// Valid for the metal lines of cool and warm stars where neutral hydrogen is the main perturber
// of van der Waals broadening (helium and H2 are left out) and quadratic Stark broadening is in
// the impact regime. Computed in double precision and rounded to float once per depth, with the
// program's own powers and gamma function (numeric/), so that every platform gives the same bits.
//
// - van der Waals, from a list's log gamma_6 (per hydrogen atom at 10^4 K): Gamma_6 = gamma_6
//   (T / 10^4 K)^0.3 N_H, the temperature dependence of the C6/r^6 impact theory (Unsöld 1955,
//   Physik der Sternatmosphären, 2nd ed., sec. 82; Gray 2005, The Observation and Analysis of
//   Stellar Photospheres, 3rd ed., eq. 11.29: gamma_6 ~ v^(3/5) ~ T^0.3).
// - van der Waals, from an Anstee-Barklem-O'Mara cross-section sigma (a0^2 at v0 = 10^4 m/s)
//   and velocity exponent alpha (Anstee & O'Mara 1995, MNRAS 276, 859; Barklem, Piskunov &
//   O'Mara 2000, A&AS 142, 467, eq. 3): the half width per perturber
//   w / N_H = (4/pi)^(alpha/2) Gamma_fn((4 - alpha)/2) v0 sigma (vbar / v0)^(1 - alpha),
//   Gamma_6 = 2 w, with the mean relative speed vbar = sqrt(8 k T / (pi mu)) of the line's atom
//   and a hydrogen atom.
// - van der Waals, from C6 (Unsöld 1955; Gray 2005 eq. 11.29-11.30): Gamma_6 = 17 C6^0.4
//   vbar^0.6 N_H, with Unsöld's hydrogenic estimate C6 = 0.3e-30 Z^2 [1/(I - chi - chi_lambda)^2
//   - 1/(I - chi)^2] cm^6 s^-1 (energies in eV; Z = 1 neutral, 2 singly ionised) where the list
//   gives no constant, enhanced by UNSOLD_C6_ENHANCEMENT.
// - quadratic Stark, from a list's log gamma_4 (per electron at 10^4 K): Gamma_4 = gamma_4
//   (T / 10^4 K)^(1/6) N_e (Gray 2005, sec. 11: gamma_4 ~ v^(1/3) ~ T^(1/6)).
// - radiative: the list's gamma_rad, or the interactive program's constant.
#include "line/collisional_broadening.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numeric/elementary_functions.hpp"
#include "numeric/gamma_function.hpp"

namespace tavek {

namespace {

constexpr double BOHR_RADIUS_CM = 0.529177e-8;        // cm
constexpr double ABO_REFERENCE_SPEED = 1.0e6;         // cm/s, v0 = 10^4 m/s of the ABO tables
constexpr double ATOMIC_MASS_UNIT = 1.660539e-24;     // g
constexpr double BOLTZMANN = 1.380649e-16;            // erg/K
constexpr double HYDROGEN_WEIGHT = 1.008;             // amu
constexpr double PHOTON_EV_ANGSTROM = 12398.42;       // eV A: h c
constexpr double UNSOLD_C6_SCALE = 0.3e-30;           // cm^6 s^-1 eV^2
constexpr double UNSOLD_GAMMA6_FACTOR = 17.0;         // Gamma_6 = 17 C6^(2/5) v^(3/5) N
constexpr double REFERENCE_TEMPERATURE = 1.0e4;       // K, of the listed gamma_6 and gamma_4

// The ABO width per hydrogen atom without the speed: (4/pi)^(alpha/2) Gamma_fn((4-alpha)/2) v0 sigma.
double abo_coefficient(const WaalsConstant& w) {
  return elementary::pow_double(4.0 / std::numbers::pi, w.alpha / 2.0) * numeric::gamma_function((4.0 - w.alpha) / 2.0) * ABO_REFERENCE_SPEED *
         w.sigma * BOHR_RADIUS_CM * BOHR_RADIUS_CM;
}

}  // namespace

double unsold_c6(int stage, double ep, double wavelength, double ionisation_potential) {
  const double exact_upper_gap = ionisation_potential - ep - PHOTON_EV_ANGSTROM / wavelength;
  const double lower_gap = ionisation_potential - ep;
  if (!(exact_upper_gap > 0.0)) return 0.0;
  const double upper_gap = std::max(exact_upper_gap, UNSOLD_MIN_UPPER_GAP);
  const double z = stage;
  return UNSOLD_C6_SCALE * z * z * (1.0 / (upper_gap * upper_gap) - 1.0 / (lower_gap * lower_gap));
}

LineBroadening resolve_broadening(const LineDamping& listed, const CurrentLine& line, const ElementEntry& element) {
  LineBroadening b;
  b.radiative = std::isnan(listed.log_gamma_rad) ? static_cast<double>(line.damping_constant)
                                                 : elementary::exp10_double(static_cast<double>(listed.log_gamma_rad));
  if (!std::isnan(listed.log_gamma_stark)) b.stark = elementary::exp10_double(static_cast<double>(listed.log_gamma_stark));
  const double ionisation_potential =
      line.stage == 1 ? element.first_ionisation_potential : element.second_ionisation_potential;
  const double unsold = unsold_c6(line.stage, line.excitation_potential, line.wavelength, ionisation_potential);
  const double v = listed.waals;
  switch (std::isnan(v) ? WaalsKind::None : listed.waals_kind) {
    case WaalsKind::LogGamma6:
      b.waals = {WaalsConstant::Form::Gamma6, elementary::exp10_double(v)};
      break;
    case WaalsKind::AboPacked: {
      const double sigma = std::floor(v);
      b.waals = {WaalsConstant::Form::Abo, 0.0, sigma, v - sigma};
      break;
    }
    case WaalsKind::MoogLogC6:
      b.waals.form = WaalsConstant::Form::C6;
      b.waals.c6 = elementary::exp10_double(v);
      break;
    case WaalsKind::MoogC6:
      b.waals.form = WaalsConstant::Form::C6;
      b.waals.c6 = v;
      break;
    case WaalsKind::MoogUnsoldFactor:
      b.waals.form = WaalsConstant::Form::C6;
      b.waals.c6 = unsold * (v < 0.0 ? elementary::exp10_double(v) : v);
      break;
    case WaalsKind::None:
      b.waals.form = WaalsConstant::Form::C6;
      b.waals.c6 = unsold * UNSOLD_C6_ENHANCEMENT;
      break;
  }
  return b;
}

BroadeningDepths broadening_depths(const ModelAtmosphere& model, const GasState& gas) {
  BroadeningDepths b;
  for (int d = 0; d < model.depths; ++d) {
    const auto i = static_cast<std::size_t>(d);
    b.log_temperature[i] = elementary::log_double(model.temperature[d] / REFERENCE_TEMPERATURE);
    double neutral_hydrogen = 0.0;
    for (const DepthArray& level : gas.hydrogen_level_population) neutral_hydrogen += level[d];
    b.neutral_hydrogen[i] = neutral_hydrogen;
  }
  return b;
}

DepthArray damping_at_depths(const LineBroadening& c, float atomic_weight, const ModelAtmosphere& model,
                             const BroadeningDepths& depths) {
  // The mean relative speed as vbar^2 = (8 k / (pi mu)) T: ln vbar = (ln(T / 10^4 K) + ln of
  // vbar^2 at 10^4 K) / 2.
  const double inverse_mu = (1.0 / HYDROGEN_WEIGHT + 1.0 / atomic_weight) / ATOMIC_MASS_UNIT;
  const double log_speed2_reference = elementary::log_double(8.0 * BOLTZMANN * REFERENCE_TEMPERATURE / std::numbers::pi * inverse_mu);
  const double log_abo_speed2 = log_speed2_reference - 2.0 * elementary::log_double(ABO_REFERENCE_SPEED);
  const double abo = c.waals.form == WaalsConstant::Form::Abo ? abo_coefficient(c.waals) : 0.0;
  const double c6_term = c.waals.form == WaalsConstant::Form::C6 ? UNSOLD_GAMMA6_FACTOR * elementary::pow_double(c.waals.c6, 0.4) : 0.0;
  DepthArray gamma{};
  for (int d = 0; d < model.depths; ++d) {
    const auto i = static_cast<std::size_t>(d);
    const double log_t = depths.log_temperature[i];
    const double neutral_hydrogen = depths.neutral_hydrogen[i];
    double waals = 0.0;
    switch (c.waals.form) {
      case WaalsConstant::Form::Gamma6:  // (T / 10^4 K)^0.3
        waals = c.waals.gamma6 * elementary::exp_double(0.3 * log_t) * neutral_hydrogen;
        break;
      case WaalsConstant::Form::Abo:  // (vbar / v0)^(1 - alpha)
        waals = 2.0 * abo * elementary::exp_double((1.0 - c.waals.alpha) * (0.5 * (log_t + log_abo_speed2))) * neutral_hydrogen;
        break;
      case WaalsConstant::Form::C6:  // vbar^0.6
        waals = c6_term * elementary::exp_double(0.6 * (0.5 * (log_t + log_speed2_reference))) * neutral_hydrogen;
        break;
      case WaalsConstant::Form::None:
        break;
    }
    const double stark =  // (T / 10^4 K)^(1/6)
        c.stark != 0.0 ? c.stark * elementary::exp_double((1.0 / 6.0) * log_t) * model.electron_density[d] : 0.0;
    gamma[d] = static_cast<float>(c.radiative + waals + stark);
  }
  return gamma;
}

DepthArray damping_at_depths(const LineBroadening& c, float atomic_weight, const ModelAtmosphere& model,
                             const GasState& gas) {
  return damping_at_depths(c, atomic_weight, model, broadening_depths(model, gas));
}

}  // namespace tavek
