#pragma once
#include <ostream>
#include <string_view>

#include "driver/model_dialogue.hpp"
#include "data/element_table.hpp"
#include "formats/line_store.hpp"
#include "populations/current_line.hpp"

namespace tavek {

// Reports of the run: console first, then the output file, where both get one.
void write_banner(std::ostream& console, std::ostream& output_file);
void write_progress_notice(std::ostream& console);
// The chosen built-in model as tabulated (log tau5000, T, log Ne) with the
// microturbulence (km/s) at every depth, to the output file only.
void write_model_table(std::ostream& output_file, const ModelChoice& choice, float microturbulence);
// The abundance table (heading and 13 rows of three elements): console first,
// then the output file, record by record.
void write_abundance_table(std::ostream& console, std::ostream& output_file, const ElementTable& table);
void write_result_header(std::ostream& output_file);
// One row of the result table: Z, symbol, stage, wavelength (A), log gf, EP (eV), W (mA).
void write_result_row(std::ostream& output_file, const CurrentLine& line, std::string_view symbol,
                      float equivalent_width);
void write_closing_rule(std::ostream& console, std::ostream& output_file);
// Console notice after the run: lines left out because their optical-depth scale
// turns non-positive in the deepest layers of the hottest models.
void write_unusable_lines_notice(std::ostream& console, int lines);
// Console notice after the run: reported lines whose wings still reach beyond the
// widest profile grid, so that their widths are lower limits.
void write_unresolved_strong_lines_notice(std::ostream& console, int lines);
// Console notice at the moment a missing input file has been created empty.
void write_created_file_notice(std::ostream& console, const std::string& name);
// Console notices after the run: band-file records left unread by the caps or
// after the record that ended loading, and band files out of wavelength order.
// Nothing when the report is empty.
void write_line_store_notices(std::ostream& console, const LineStoreReport& report);

}  // namespace tavek
