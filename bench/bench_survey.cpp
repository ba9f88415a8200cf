// Throughput of `tavek survey` (task abund): stars of 300 measured lines each, on a model of the
// built-in grid with the microturbulence given, on 1 and 2 worker threads, in stars per second
// and per core-second; against the baseline of the same star's abundance analysis called
// directly (no description, no files), whose cost per star the survey's machinery adds to.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "driver/abundance_analysis.hpp"
#include "driver/requests.hpp"
#include "driver/survey.hpp"
#include "formats/line_list.hpp"
#include "io/number_text.hpp"

namespace {

using namespace tavek;
namespace fs = std::filesystem;

constexpr int LINES = 300;
constexpr int STARS = 24;
constexpr float MICROTURBULENCE = 1.1f;  // km/s

GridModelRequest sun() {
  GridModelRequest r;
  r.teff = 5777.0f;
  r.logg = 4.44f;
  r.mh = 0.0f;
  return r;
}

PhysicsChoice modern() {
  PhysicsChoice p;
  p.set = Physics::Modern;
  return p;
}

// A folder with a star's 300 lines (Fe I/II, Ca I, Ti I/II, Ni I, Cr I, Si I between 4000 and
// 8000 Å, 5-150 mÅ, "measured" 0.2 dex below solar on the grid's Sun) and a description of
// STARS stars that all have them.
struct SurveyFolder {
  fs::path folder = fs::temp_directory_path() / ("tavek_bench_survey_" + std::to_string(::getpid()));
  std::string widths;
  SurveyFolder() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const int species[][2] = {{26, 1}, {26, 2}, {20, 1}, {22, 1}, {22, 2}, {28, 1}, {24, 1}, {14, 1}};
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> wavelength(4000.0f, 8000.0f), ep(0.0f, 5.0f), log_gf(-5.0f, 0.5f);
    ElementTable star = builtin_element_table();
    for (ElementEntry& e : star) e.enhancement = -0.2f;
    const auto model = prepare_model(grid_model(sun(), MODERN_FILE_DEPTHS), star, MICROTURBULENCE, 0.0f, false, modern());
    LineWorkspace ws;
    ContinuumCaches caches;
    widths = "wavelength,element,ion,ep,loggf,ew\n";
    for (int n = 0; n < LINES;) {
      const auto& s = species[n % 8];
      formats::ListedLine l;
      l.atomic_number = s[0];
      l.stage = s[1];
      l.wavelength = std::stod(io::fixed(wavelength(random), 2));
      l.excitation_potential = std::stof(io::fixed(ep(random), 2));
      l.log_gf = std::stof(io::fixed(log_gf(random), 2));
      const float w = model->compute_one(formats::to_line_record(l), -0.2f, ws, caches).equivalent_width;
      if (!(w >= 5.0f && w <= 150.0f)) continue;
      widths += io::fixed(l.wavelength, 2) + "," + std::to_string(l.atomic_number) + "," + std::to_string(l.stage) + "," +
                io::fixed(l.excitation_potential, 2) + "," + io::fixed(l.log_gf, 2) + "," + io::fixed(w, 1) + "\n";
      ++n;
    }
    std::ofstream(folder / "star.csv") << widths;
    std::ofstream description(folder / "stars.csv");
    description << "id,widths,teff,logg,mh,vturb\n";
    for (int i = 0; i < STARS; ++i) description << "s" << i << ",star.csv,5777,4.44,0," << MICROTURBULENCE << "\n";
  }
  ~SurveyFolder() { fs::remove_all(folder); }
};

const SurveyFolder& survey_folder() {
  static const SurveyFolder f;
  return f;
}

// One star's abundances called directly: the baseline (modern physics, as the survey's); and the
// classic physics on the grid model's 20 depth points, for the cost of the modern physics.
void BM_OneStarDirect(benchmark::State& state) {
  const SurveyFolder& f = survey_folder();
  const bool classic = state.range(0) == 0;
  for (auto _ : state) {
    const formats::LineList list = formats::read_line_list_text(f.widths, "star.csv");
    AbundanceRequest request;
    request.model = grid_model(sun(), classic ? BUILTIN_DEPTHS : MODERN_FILE_DEPTHS);
    if (!classic) request.physics = modern();
    request.elements = builtin_element_table();
    request.vturb = MICROTURBULENCE;
    AbundanceAnalysis a;
    analyse_abundances(list, request, a);
    benchmark::DoNotOptimize(a.species.data());
  }
  state.counters["stars_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines"] = LINES;
}
BENCHMARK(BM_OneStarDirect)->ArgName("classic0_modern1")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The survey of STARS stars on state.range(0) workers, every star computed (results removed
// between runs).
void BM_Survey(benchmark::State& state) {
  const SurveyFolder& f = survey_folder();
  const int workers = static_cast<int>(state.range(0));
  const fs::path out = f.folder / ("out-" + std::to_string(workers));
  SurveyOptions options;
  options.physics = modern();  // the command's default
  options.version = "bench";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    const SurveyCounts counts = run_survey(f.folder / "stars.csv", out, options, workers);
    if (counts.computed != STARS) state.SkipWithError("a star was not computed");
  }
  state.counters["stars_per_s"] = benchmark::Counter(STARS, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["stars_per_core_s"] =
      benchmark::Counter(static_cast<double>(STARS) / workers, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Survey)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
