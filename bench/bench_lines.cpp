// Cost of the line computation on the dwarf 6000 K model (2.0 km/s): per line
// with everything computed ahead that can be, per line written out straight (the
// baseline), and the whole 3400-10000 A window of the line library, on that model
// and on each of the sixteen; and on a model file under each set of physics.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "driver/equivalent_widths.hpp"
#include "driver/imported_model.hpp"
#include "driver/line_loop.hpp"
#include "line/compute_line.hpp"
#include "line/equivalent_width.hpp"
#include "line_oracle.hpp"
#include "model/model_grid.hpp"

namespace {

using namespace tavek;

std::filesystem::path library_dir() {
  std::filesystem::path dir = TAVEK_SHARED_DATA_DIR;
  if (const char* env = std::getenv("TAVEK_SHARED_DATA"); env != nullptr && *env != '\0') dir = env;
  return std::filesystem::exists(dir / "GF" / "GF.50") ? dir : std::filesystem::path{};
}

constexpr float MICROTURBULENCE = 2.0f;  // km/s

struct Run {
  ModelAtmosphere model;
  GasState gas;
  ElementTable elements = builtin_element_table();
  ContinuumCaches caches;
  LineContextTables tables;
  std::unique_ptr<LineStore> store = std::make_unique<LineStore>();
  bool have_library = false;
  Run(std::int32_t lower, std::int32_t upper) {
    prepare_builtin_model(1, 8, model, gas);
    tables = precompute_line_context(model, gas, elements, MICROTURBULENCE, caches);
    const auto dir = library_dir();
    if (dir.empty()) return;
    // The loader may create missing band files; it only reads here, the library is complete.
    load_line_store({lower, upper}, dir, *store);
    have_library = true;
  }
  LineContext context() const {
    return {model, gas, elements, MICROTURBULENCE, tables};
  }
};

const Run& band_51() {
  static const Run run(5000, 5099);
  return run;
}
const Run& whole_window() {
  static const Run run(3400, 10000);
  return run;
}

// The run, or nothing with the benchmark skipped when the line library is absent.
const Run* with_library(const Run& run, benchmark::State& state) {
  if (run.have_library) return &run;
  state.SkipWithError("line library not found (set TAVEK_SHARED_DATA)");
  return nullptr;
}

void per_line(benchmark::State& state, bool reference) {
  const Run* found = with_library(band_51(), state);
  if (!found) return;
  const Run& run = *found;
  const LineContext context = run.context();
  ContinuumCaches caches;
  LineWorkspace ws;
  CurrentLine line;
  for (auto _ : state) {
    for (int s = 0; s < run.store->count; ++s) {
      const LineRecord& r = run.store->slots[s];
      benchmark::DoNotOptimize(reference ? oracle::compute_line(r, run.model, run.gas, run.elements, MICROTURBULENCE, line, ws, caches)
                                         : compute_line(r, context, line, ws, caches));
    }
  }
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(run.store->count),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_ComputeLine(benchmark::State& state) { per_line(state, false); }
void BM_ComputeLine_Straightforward(benchmark::State& state) { per_line(state, true); }
BENCHMARK(BM_ComputeLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeLine_Straightforward)->Unit(benchmark::kMillisecond);

// The fluxes of the profile points and the width of one grid, by the node quadrature of the
// classic physics (0) and by the exact integral over the depth points of the modern physics (1),
// on the optical depths of the first 2000 computed lines of the 5000-5099 A band: the cost of the
// two formal solutions against each other in the same run.
void BM_ProfileFlux(benchmark::State& state) {
  const Run* found = with_library(band_51(), state);
  if (!found) return;
  const Run& run = *found;
  static const std::vector<LineWorkspace> grids = [&run] {
    LineContext context = run.context();
    context.skip_unreportable = false;
    ContinuumCaches caches;
    CurrentLine line;
    std::vector<LineWorkspace> made;
    for (int s = 0; s < run.store->count && made.size() < 2000; ++s) {
      LineWorkspace ws;
      const LineResult r = compute_line(run.store->slots[s], context, line, ws, caches);
      if (r.computed && !r.optical_depth_unusable) made.push_back(ws);
    }
    return made;
  }();
  const FluxSolution solution = state.range(0) == 1 ? FluxSolution::LinearSource : FluxSolution::NodeQuadrature;
  std::vector<LineWorkspace> spaces = grids;
  for (auto _ : state)
    for (LineWorkspace& ws : spaces)
      benchmark::DoNotOptimize(integrate_equivalent_width(ws, run.model.depths, ProfileIntegration::AgainstContinuum, solution));
  state.counters["per_grid"] = benchmark::Counter(static_cast<double>(spaces.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProfileFlux)->ArgName("nodes0_exact1")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Every slot of the whole window (about 98,000 lines) on 1 and 2 threads, with
// the lines that provably stay below 10 mA skipped (as a run does) and computed
// in full (every line's width).
void BM_WholeWindow(benchmark::State& state) {
  const Run* found = with_library(whole_window(), state);
  if (!found) return;
  const Run& run = *found;
  LineContext context = run.context();
  context.skip_unreportable = state.range(1) != 0;
  std::vector<LineOutcome> outcomes;
  for (auto _ : state) compute_lines(*run.store, context, outcomes, static_cast<int>(state.range(0)));
  int skipped = 0;
  for (const LineOutcome& o : outcomes) skipped += o.result.skipped_as_weak;
  state.counters["skipped_fraction"] = static_cast<double>(skipped) / run.store->count;
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(run.store->count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WholeWindow)
    ->ArgNames({"threads", "skip"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole window on each of the sixteen built-in models, one thread, with and
// without skipping: the share of lines skipped and reported differs from model to model.
void BM_WholeWindowPerModel(benchmark::State& state) {
  const Run* found = with_library(whole_window(), state);
  if (!found) return;
  const Run& run = *found;
  const int cls = static_cast<int>(state.range(0)), teff = static_cast<int>(state.range(1));
  ModelAtmosphere model;
  GasState gas;
  prepare_builtin_model(cls, teff, model, gas);
  ContinuumCaches caches;
  const LineContextTables tables = precompute_line_context(model, gas, run.elements, MICROTURBULENCE, caches);
  LineContext context{model, gas, run.elements, MICROTURBULENCE, tables};
  context.skip_unreportable = state.range(2) != 0;
  std::vector<LineOutcome> outcomes;
  for (auto _ : state) compute_lines(*run.store, context, outcomes, 1);
  int skipped = 0, reported = 0;
  for (const LineOutcome& o : outcomes) {
    skipped += o.result.skipped_as_weak;
    reported += o.result.reported;
  }
  state.counters["skipped_fraction"] = static_cast<double>(skipped) / run.store->count;
  state.counters["reported_fraction"] = static_cast<double>(reported) / run.store->count;
}
BENCHMARK(BM_WholeWindowPerModel)
    ->ArgNames({"class", "teff", "skip"})
    ->ArgsProduct({{1, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The whole window on the 6000 K dwarf with each set of physics on 2 threads: every line computed
// in full, the modern physics' cost per line against the classic's (radiative and full
// broadening); then each set as a run computes it, the lines that provably stay below 10 mÅ left
// out (the classic physics by its bins and its bound, the modern physics by the bound alone).
void BM_WholeWindowPhysics(benchmark::State& state) {
  const Run* found = with_library(whole_window(), state);
  if (!found) return;
  const Run& run = *found;
  PhysicsChoice physics;
  if (state.range(0) == 1) physics.broadening = Broadening::Full;
  if (state.range(0) == 2 || state.range(0) == 4) physics.set = Physics::Modern;
  const bool skip = state.range(0) >= 3;
  const auto model = prepare_model(*find_builtin_model("dwarf-6000"), builtin_element_table(), MICROTURBULENCE, 10.0f,
                                   skip, physics);
  const std::span<const LineRecord> records(run.store->slots.data(), static_cast<std::size_t>(run.store->count));
  for (auto _ : state) benchmark::DoNotOptimize(model->compute(records, 2));
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(run.store->count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WholeWindowPhysics)
    ->ArgName("classic_radiative0_classic_full1_modern2_classic_skipping3_modern_skipping4")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// A model file, the MARCS Sun of the shared data, under each set of physics: every line of
// 5000-5099 A computed in full on one thread, the classic physics on its 20 depth points and the
// modern on the 38 of a model file.
void BM_ImportedModelPhysics(benchmark::State& state) {
  const Run* found = with_library(band_51(), state);
  if (!found) return;
  const Run& run = *found;
  const auto path = library_dir() / "formats" / "marcs-sun.mod";
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("MARCS Sun not found (set TAVEK_SHARED_DATA)");
    return;
  }
  PhysicsChoice physics;
  if (state.range(0) == 1) physics.set = Physics::Modern;
  const auto model = prepare_model(read_model_file(path, file_model_depths(physics.set)), builtin_element_table(),
                                   MICROTURBULENCE, 10.0f, false, physics);
  const std::span<const LineRecord> records(run.store->slots.data(), static_cast<std::size_t>(run.store->count));
  for (auto _ : state) benchmark::DoNotOptimize(model->compute(records, 1));
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(run.store->count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportedModelPhysics)->ArgName("classic0_modern1")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same window computed straightforwardly on one thread: the baseline.
void BM_WholeWindow_Straightforward(benchmark::State& state) {
  const Run* found = with_library(whole_window(), state);
  if (!found) return;
  const Run& run = *found;
  ContinuumCaches caches;
  LineWorkspace ws;
  CurrentLine line;
  for (auto _ : state) {
    for (int s = 0; s < run.store->count; ++s)
      benchmark::DoNotOptimize(
          oracle::compute_line(run.store->slots[s], run.model, run.gas, run.elements, MICROTURBULENCE, line, ws, caches));
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(run.store->count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WholeWindow_Straightforward)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
