#pragma once
#include <istream>
#include <ostream>

#include "formats/line_store.hpp"

namespace tavek {

// Asks for the microturbulence (km/s) until 0 <= v <= 10 and echoes it.
float ask_microturbulence(std::istream& console_in, std::ostream& console_out);

// Asks for the lower and upper wavelength limits until 3400 <= lower <= upper <= 10000.
WavelengthWindow ask_wavelength_window(std::istream& console_in, std::ostream& console_out);

}  // namespace tavek
