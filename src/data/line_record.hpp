#pragma once
// The physics input of one line, as a line list gives it: element, stage, wavelength, lower-level
// excitation potential, log gf and the listed damping constants.
#include <cstdint>
#include <limits>

namespace tavek {

// What a line list's van der Waals value means (the value itself is kept as listed).
enum class WaalsKind {
  None,  // no van der Waals value in the list (VALD/gfall 0, MOOG 0 or blank = "use Unsöld")
  // log10 of gamma_6 per hydrogen atom (rad s^-1 cm^3) at 10^4 K: VALD3 Waals < 0
  // ("if <0: log gamma_6 in units of (s*NH)^-1 at 10000 K", VALD-3 record format page),
  // Kurucz gfall gammaW ("log of van der Waals damping constant/neutral hydrogen number"),
  // MOOG damping column between -15 and -4 (MOOG Damping.f: 10^v in [1e-15, 1e-4) is gamma).
  LogGamma6,
  // Anstee-Barklem-O'Mara cross-section packed as sigma.alpha (integer part sigma in units of
  // a0^2 at 10^4 m/s, fraction alpha): VALD3 Waals > 0 (Barklem et al. 2000, A&AS 142, 467);
  // MOOG damping > 20 (MOOG Damping.f, used with dampingopt 4).
  AboPacked,
  // MOOG only: log10 of C6 (value < -15; MOOG Damping.f: 10^v < 1e-15 is C6, cgs).
  MoogLogC6,
  // MOOG only: C6 itself, cgs (0 < value < 1e-15; MOOG takes a positive value that small as
  // C6, as published tables print it, e.g. 2.71e-31).
  MoogC6,
  // MOOG only: factor multiplying the Unsöld C6 (1e-15 <= value <= 20; MOOG Damping.f "c6 =
  // (Unsold formula)*dampnum"). A value in [-4, 0) is, in MOOG, the factor 10^value.
  MoogUnsoldFactor,
};

// A line list's damping constants, as listed; NaN where the list gives none. Only the full
// broadening of the command line and Python reads them (line/collisional_broadening).
struct LineDamping {
  float log_gamma_rad = std::numeric_limits<float>::quiet_NaN();    // log10 s^-1
  float log_gamma_stark = std::numeric_limits<float>::quiet_NaN();  // log10 s^-1 cm^3 per electron at 10^4 K
  float waals = std::numeric_limits<float>::quiet_NaN();            // raw value; meaning in waals_kind
  WaalsKind waals_kind = WaalsKind::None;
};

// One slot of the line store; stage 0 marks an empty slot.
struct LineRecord {
  std::int32_t atomic_number = 0;
  std::int32_t stage = 0;
  float wavelength_nm = 0.0f;
  float excitation_potential = 0.0f;  // eV, lower level
  float log_gf = 0.0f;
  LineDamping damping{};              // none for band files
};

}  // namespace tavek
