#pragma once
// The modern continuous opacity written out straight from each source's formula, every factor
// of the temperature and of the wavelength formed at every call: the oracle that proves the
// production split into layer factors (once per model) and wavelength factors (once per line)
// bit for bit, and the baseline of the continuum benchmark. Production code never calls it.
#include "continuum/modern_continuum.hpp"

namespace tavek::oracle {

ModernContinuumSources modern_continuum_sources(const ModernContinuumLayer& layer, float lambda);

}  // namespace tavek::oracle
