#include "driver/run.hpp"

int main() { return tavek::run_program(); }
