#include "driver/run.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "data/abundance_file.hpp"
#include "data/element_table.hpp"
#include "data/line_store.hpp"
#include "driver/dialogue.hpp"
#include "driver/reports.hpp"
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
               std::istream& abundance_file, std::ofstream& output_file, RunState& state) {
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
  std::ofstream output_file;
  io::SourceInput console_source(console_in.rdbuf(), "console");
  try {
    std::ifstream abundance_file = io::open_or_create_input(
        directory / ABUNDANCE_FILE, ABUNDANCE_FILE, [&](const std::string& name) { write_created_file_notice(console, name); });
    io::SourceInput abundance_source(abundance_file.rdbuf(), ABUNDANCE_FILE);
    output_file.open(directory / OUTPUT_FILE, std::ios::binary | std::ios::trunc);
    if (!output_file.is_open()) throw io::FatalReadFailure(io::ReadFailureKind::OpenFailure, OUTPUT_FILE);
    run_steps(console_source, console, directory, abundance_source, output_file, *state);
  } catch (const io::FatalReadFailure& failure) {
    output_file.close();
    io::write_console_text(console, io::describe(failure));
    return io::FATAL_READ_EXIT_STATUS;
  } catch (const std::exception& failure) {
    output_file.close();
    std::string what;
    for (const char* c = failure.what(); *c != '\0'; ++c) what += (*c >= 0x20 && *c < 0x7f) ? *c : '?';
    io::write_console_text(console, "*** internal failure: " + what);
    return INTERNAL_FAILURE_EXIT_STATUS;
  }
  output_file.close();
  if (output_file.fail()) {
    io::write_console_text(console, "*** TAVEK.OUT could not be written completely");
    return OUTPUT_WRITE_EXIT_STATUS;
  }
  return 0;
}

int run_program() {
#ifdef _WIN32
  // The C run-time library keeps descriptors 0-2 for the console even without
  // one; reading a missing standard input fails at once, the end of the input.
  const bool input_closed = false;
#else
  // A closed standard input is the end of the console's input. Descriptors 0-2
  // that are closed are opened on /dev/null first, so that no file of the run
  // takes the place of the console.
  const bool input_closed = fcntl(0, F_GETFD) == -1 && errno == EBADF;
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
#endif
  std::ios::sync_with_stdio(false);
  std::istringstream no_input;
  return run(input_closed ? no_input : std::cin, std::cout, std::filesystem::current_path());
}

}  // namespace tavek
