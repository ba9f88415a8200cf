#include "driver/run.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "formats/abundance_file.hpp"
#include "data/element_table.hpp"
#include "formats/line_store.hpp"
#include "driver/dialogue.hpp"
#include "driver/reports.hpp"
#include "io/output_files.hpp"
#include "io/printable.hpp"
#include "io/read_failure.hpp"
#include "io/records.hpp"
#include "io/text_files.hpp"
#include "io/text_cp932.hpp"
#include "driver/line_loop.hpp"
#include "line/compute_line.hpp"
#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"
#include "driver/model_dialogue.hpp"
#include "model/model_grid.hpp"

namespace tavek {

namespace {

const char* const ABUNDANCE_FILE = "ENHTAV.DAT";
const char* const OUTPUT_FILE = "TAVEK.OUT";

// Everything a run fills once and then only reads.
struct RunState {
  ModelAtmosphere model;
  GasState gas;
  ElementTable elements = builtin_element_table();
  LineStore store;
};

void run_steps(std::istream& console_in, std::ostream& console, const std::filesystem::path& directory,
               std::istream& abundance_file, std::ostream& output_file, RunState& state) {
  write_banner(console, output_file);
  const float microturbulence = ask_microturbulence(console_in, console);
  const ModelChoice choice = ask_model(console_in, console);
  write_model_table(output_file, choice, microturbulence);
  prepare_builtin_model(choice.luminosity_class, choice.teff_choice, state.model, state.gas);

  read_abundance_file(abundance_file, ABUNDANCE_FILE, state.elements);
  write_abundance_table(console, output_file, state.elements);

  const WavelengthWindow window = ask_wavelength_window(console_in, console);
  const LineStoreReport loading = load_line_store(
      window, directory, state.store, [&](const std::string& name) { write_created_file_notice(console, name); });
  write_progress_notice(console);
  write_result_header(output_file);

  ContinuumCaches caches;
  const LineContextTables tables =
      precompute_line_context(state.model, state.gas, state.elements, microturbulence, caches);
  const LineContext context{state.model, state.gas, state.elements, microturbulence, tables};
  std::vector<LineOutcome> outcomes;
  compute_lines(state.store, context, outcomes, line_threads());
  int unusable = 0, unresolved = 0;
  for (const LineOutcome& o : outcomes) {  // store order
    unusable += o.result.optical_depth_unusable;
    unresolved += o.result.reported && o.result.strong_line_unresolved;
    if (o.result.reported)
      write_result_row(output_file, o.line, std::string_view(state.elements[o.line.element_row].symbol, 2),
                       o.result.equivalent_width);
  }

  write_closing_rule(console, output_file);
  if (unusable > 0) write_unusable_lines_notice(console, unusable);
  if (unresolved > 0) write_unresolved_strong_lines_notice(console, unresolved);
  write_line_store_notices(console, loading);
}

}  // namespace

int run(std::istream& console_in, std::ostream& console, const std::filesystem::path& directory) {
  auto state = std::make_unique<RunState>();  // the line store is too large for the stack
  std::optional<io::LockedOutputFile> output_file;
  io::SourceInput console_source(console_in.rdbuf(), "console");
  try {
    std::ifstream abundance_file = io::open_or_create_input(
        directory / ABUNDANCE_FILE, ABUNDANCE_FILE, [&](const std::string& name) { write_created_file_notice(console, name); });
    io::SourceInput abundance_source(abundance_file.rdbuf(), ABUNDANCE_FILE);
    // Locked before it is emptied: a second run in this folder is refused and leaves it alone.
    try {
      output_file.emplace(directory / OUTPUT_FILE);
    } catch (const io::OutputError& e) {
      throw io::FatalReadFailure(io::ReadFailureKind::OpenFailure, OUTPUT_FILE, e.reason());
    }
    run_steps(console_source, console, directory, abundance_source, output_file->stream(), *state);
  } catch (const io::FatalReadFailure& failure) {
    output_file.reset();  // what was written stays
    io::write_console_text(console, io::describe(failure));
    return io::FATAL_READ_EXIT_STATUS;
  } catch (const std::exception& failure) {
    output_file.reset();
    io::write_console_text(console, "*** internal failure: " + io::printable(failure.what(), false));
    return INTERNAL_FAILURE_EXIT_STATUS;
  }
  if (const auto failure = output_file->close()) {
    io::write_console_text(console, "*** TAVEK.OUT could not be written completely (" + io::printable(*failure, false) + ")");
    return OUTPUT_WRITE_EXIT_STATUS;
  }
  return 0;
}

int run_program() {
  // A closed standard input is the end of the console's input. Descriptors 0-2 that are closed
  // are opened on /dev/null first, so that no file of the run takes the place of the console;
  // a closed standard output fails every write to the console. (On Windows the C run-time
  // library keeps descriptors 0-2 for the console even without one; reading a missing standard
  // input fails at once, the end of the input.)
  const int closed = io::reserve_standard_descriptors();
  std::ios::sync_with_stdio(false);
  std::istringstream no_input;
  std::ostream& console = io::standard_output((closed & 2) != 0);
  int status = run((closed & 1) != 0 ? no_input : std::cin, console, std::filesystem::current_path());
  // The console's text is part of the results: notices, failure reports.
  if (const auto failure = io::output_failure(console)) {
    std::cerr << "tavek: the console text could not be written to standard output (" << *failure << ")\n";
    if (status == 0) status = OUTPUT_WRITE_EXIT_STATUS;
  }
  return status;
}

}  // namespace tavek
