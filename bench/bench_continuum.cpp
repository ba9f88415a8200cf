// Cost of one continuous-opacity evaluation, on the dwarf 6000 K model.
#include <benchmark/benchmark.h>

#include "continuum/continuous_opacity.hpp"
#include "model/model_grid.hpp"

namespace {

using namespace tavek;

struct Dwarf6000 {
  ModelAtmosphere model;
  GasState gas;
  Dwarf6000() { prepare_builtin_model(1, 8, 2.0f, model, gas); }
};

// Reports the time per compute_continuous_opacity call.
void set_per_call(benchmark::State& state, int calls_per_iteration) {
  state.counters["per_call"] = benchmark::Counter(
      calls_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// As the line loop calls it: at every depth the line's wavelength, then 5000 A,
// so every call misses the frequency caches.
void BM_ContinuousOpacity_LineAnd5000(benchmark::State& state) {
  const Dwarf6000 m;
  ContinuumCaches caches;
  const float line = 5001.23f;
  for (auto _ : state) {
    for (int d = 0; d < NDEPTH; ++d) {
      benchmark::DoNotOptimize(compute_continuous_opacity(m.model, m.gas, d, line, caches));
      benchmark::DoNotOptimize(compute_continuous_opacity(m.model, m.gas, d, 5000.0f, caches));
    }
  }
  set_per_call(state, 2 * NDEPTH);
}
BENCHMARK(BM_ContinuousOpacity_LineAnd5000);

// All depths at one wavelength (the 5000 A continuum precomputed once per run):
// every call after the first hits the frequency caches.
void BM_ContinuousOpacity_SameWavelength(benchmark::State& state) {
  const Dwarf6000 m;
  ContinuumCaches caches;
  const float line = 5001.23f;
  for (auto _ : state) {
    for (int d = 0; d < NDEPTH; ++d)
      benchmark::DoNotOptimize(compute_continuous_opacity(m.model, m.gas, d, line, caches));
  }
  set_per_call(state, NDEPTH);
}
BENCHMARK(BM_ContinuousOpacity_SameWavelength);

// The 5000 A continuum at all depths, once per run.
void BM_ReferenceOpacity(benchmark::State& state) {
  const Dwarf6000 m;
  ContinuumCaches caches;
  for (auto _ : state) benchmark::DoNotOptimize(compute_reference_opacity(m.model, m.gas, caches));
  set_per_call(state, NDEPTH);
}
BENCHMARK(BM_ReferenceOpacity);

}  // namespace

BENCHMARK_MAIN();
