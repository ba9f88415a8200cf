#pragma once

namespace tavek {

// One whole run on the process's console and working directory; returns the exit status.
int run_program();

}  // namespace tavek
