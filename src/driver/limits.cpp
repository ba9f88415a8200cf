#include "driver/limits.hpp"

#include <charconv>
#include <cmath>

namespace tavek {

std::string value_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0.0 ? "inf" : "-inf";
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

std::optional<std::string> outside(const Limit& limit, double value) {
  if (value >= limit.lower && value <= limit.upper) return std::nullopt;
  return value_text(value) + " is out of range; allowed: " + limit.allowed;
}

}  // namespace tavek
