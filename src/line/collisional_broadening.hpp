// Damping of a line by radiation and collisions at every depth, for the full broadening that
// the command line and Python offer beside the program's radiation damping alone.
#pragma once
#include <array>

#include "data/element_table.hpp"
#include "data/line_record.hpp"
#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"
#include "populations/current_line.hpp"

namespace tavek {

// Radiative: the damping constant of the interactive program alone (line.damping_constant).
// Full: the list's radiative constant (or that one), van der Waals broadening by neutral
// hydrogen and quadratic Stark broadening by electrons, per depth.
enum class Broadening { Radiative, Full };

// Factor on Unsöld's C6 for lines whose list gives no van der Waals constant. The widths of
// Anstee & O'Mara (1995, MNRAS 276, 859) and Barklem, Piskunov & O'Mara (2000, A&AS 142, 467)
// exceed Unsöld's by factors of about 1.5 to 3 for most lines of neutral metals; 2.0 lies in the
// middle. gamma_6 goes as C6^(2/5): this factor raises gamma_6 by 2^(2/5) = 1.32.
inline constexpr double UNSOLD_C6_ENHANCEMENT = 2.0;

// The van der Waals constant of a line in the form its source gives.
struct WaalsConstant {
  enum class Form { None, Gamma6, Abo, C6 } form = Form::None;
  double gamma6 = 0.0;  // Gamma6: rad s^-1 cm^3 per hydrogen atom at 10^4 K
  double sigma = 0.0;   // Abo: cross-section at v0 = 10^4 m/s, in units of a0^2
  double alpha = 0.0;   // Abo: velocity exponent, sigma(v) = sigma (v/v0)^-alpha
  double c6 = 0.0;      // C6: interaction constant, cm^6 s^-1
};

// The broadening constants of one line.
struct LineBroadening {
  double radiative = 0.0;  // rad s^-1
  WaalsConstant waals;
  double stark = 0.0;      // rad s^-1 cm^3 per electron at 10^4 K (0: none)
};

// The constants of a line from its list (LineDamping), and where the list gives none: the
// radiative constant of the interactive program (line.damping_constant), Unsöld's C6 times
// UNSOLD_C6_ENHANCEMENT, and no Stark broadening. `element` is the line's element (ionisation
// potentials).
LineBroadening resolve_broadening(const LineDamping& listed, const CurrentLine& line, const ElementEntry& element);

// Unsöld's C6 grows as the inverse square of the upper level's distance from the ionisation
// limit and without bound as the level approaches it, where the hydrogenic estimate has long
// lost its meaning; the distance is taken as at least this (eV; a hydrogenic n* of 3.7 for
// neutrals). Measured on the 6000 K dwarf at 2 km/s with the whole line library: without the
// floor 1717 of 17,921 lines weaker than 20 mA changed W by more than 2 % (up to -78 %), nearly
// all with upper levels within 1 eV of the limit, whose Lorentz wings then reach far beyond the
// profile grid; with it, see docs/physics.md ("Line broadening").
inline constexpr double UNSOLD_MIN_UPPER_GAP = 1.0;

// Unsöld's C6 (cm^6 s^-1) of a line of stage `stage` (1, 2) with lower-level excitation `ep`
// (eV) at `wavelength` (A), for an ionisation potential `ionisation_potential` (eV) of its
// species; 0 when the upper level lies above the ionisation limit.  The upper level's distance
// from the limit is taken as at least UNSOLD_MIN_UPPER_GAP.
double unsold_c6(int stage, double ep, double wavelength, double ionisation_potential);

// What the damping takes from each depth whatever the line: ln(T / 10^4 K) and the neutral
// hydrogen density (the levels of the gas state summed in order, cm^-3); formed once per model.
struct BroadeningDepths {
  std::array<double, MAX_DEPTHS> log_temperature{};  // ln(T / 10^4 K)
  std::array<double, MAX_DEPTHS> neutral_hydrogen{};
};
BroadeningDepths broadening_depths(const ModelAtmosphere& model, const GasState& gas);

// Damping constant Gamma (rad s^-1, the full width of the Lorentzian at half maximum in angular
// frequency) at every depth: radiative + van der Waals (neutral hydrogen density: the hydrogen
// levels of the gas state) + Stark (electron density of the model). `atomic_weight` in amu.
// Each temperature power is one exponential of the depth's ln(T / 10^4 K).
DepthArray damping_at_depths(const LineBroadening& constants, float atomic_weight, const ModelAtmosphere& model,
                             const BroadeningDepths& depths);
DepthArray damping_at_depths(const LineBroadening& constants, float atomic_weight, const ModelAtmosphere& model,
                             const GasState& gas);

}  // namespace tavek
