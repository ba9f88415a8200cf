// Cost of one continuous-opacity evaluation, on the dwarf 6000 K model: from the
// depth-only tables (production) and written out straight (the baseline).
#include <benchmark/benchmark.h>

#include "continuum/continuous_opacity.hpp"
#include "continuum_oracle.hpp"
#include "model/model_grid.hpp"

namespace {

using namespace tavek;

struct Dwarf6000 {
  ModelAtmosphere model;
  GasState gas;
  ContinuumTables tables;
  Dwarf6000() {
    prepare_builtin_model(1, 8, model, gas);
    tables = precompute_continuum(model, gas);
  }
};

// Reports the time per continuous-opacity call.
void set_per_call(benchmark::State& state, int calls_per_iteration) {
  state.counters["per_call"] = benchmark::Counter(
      calls_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// All depths at one wavelength, as a line needs them: every call after the first
// hits the frequency caches.
void BM_ContinuousOpacity(benchmark::State& state) {
  const Dwarf6000 m;
  ContinuumCaches caches;
  const float line = 5001.23f;
  for (auto _ : state) {
    for (int d = 0; d < m.model.depths; ++d) benchmark::DoNotOptimize(continuous_opacity_at(m.tables, d, line, caches));
  }
  set_per_call(state, m.model.depths);
}
BENCHMARK(BM_ContinuousOpacity);

// The same written out straight: every temperature factor formed at each call.
void BM_ContinuousOpacity_Straightforward(benchmark::State& state) {
  const Dwarf6000 m;
  ContinuumCaches caches;
  const float line = 5001.23f;
  for (auto _ : state) {
    for (int d = 0; d < m.model.depths; ++d)
      benchmark::DoNotOptimize(oracle::continuous_opacity(m.model, m.gas, d, line, caches));
  }
  set_per_call(state, m.model.depths);
}
BENCHMARK(BM_ContinuousOpacity_Straightforward);

// The depth-only tables and the 5000 A continuum, once per run.
void BM_ContinuumTables(benchmark::State& state) {
  const Dwarf6000 m;
  ContinuumCaches caches;
  for (auto _ : state) {
    const ContinuumTables tables = precompute_continuum(m.model, m.gas);
    benchmark::DoNotOptimize(precompute_continuum_5000(tables, caches));
  }
}
BENCHMARK(BM_ContinuumTables);

}  // namespace

BENCHMARK_MAIN();
