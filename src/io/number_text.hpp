// Numbers as text, one way for every output and message of the program (the interactive
// program's fixed-format records have their own layouts in io/layout).
#pragma once
#include <string>

namespace tavek::io {

// The shortest decimal text that reads back as the same value (std::to_chars): "141.6",
// "1.5e-05", "12"; "nan", "inf", "-inf".
std::string shortest(float value);
std::string shortest(double value);

// Fixed-point text with `decimals` digits after the point: fixed(5001.2299, 4) = "5001.2299". A
// value that rounds to zero has no sign: fixed(-0.0004, 3) = "0.000".
std::string fixed(double value, int decimals);

// Rounded to `decimals` digits, trailing zeros dropped: at_most(4.4399953, 3) = "4.44".
std::string at_most(double value, int decimals);

}  // namespace tavek::io
