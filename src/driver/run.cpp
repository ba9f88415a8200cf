#include "driver/run.hpp"

namespace tavek {

int run_program() { return 0; }

}  // namespace tavek
