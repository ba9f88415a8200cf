#include "driver/limits.hpp"

#include "io/number_text.hpp"

namespace tavek {

std::optional<std::string> outside(const Limit& limit, double value) {
  if (value >= limit.lower && value <= limit.upper) return std::nullopt;
  return io::shortest(value) + " is out of range; allowed: " + limit.allowed;
}

}  // namespace tavek
