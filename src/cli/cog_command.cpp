// `tavek cog`: the curve of growth of one line or of the lines of a list: W and log(W/λ)
// against the abundance offset from solar, with exactly the per-line computation of `tavek ew`.
#include <cmath>
#include <memory>
#include <ostream>
#include <sstream>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "driver/abundances.hpp"
#include "driver/line_selection.hpp"
#include "formats/periodic_table.hpp"
#include "model/model_grid.hpp"

namespace tavek::cli {

namespace {

struct CogOptions {
  ModelOptions model;
  std::string vturb;
  std::vector<std::string> line;
  std::string lines;
  std::string lines_format = "auto";
  std::string from = "-3";
  std::string to = "3";
  std::string step = "0.05";
  std::string format = "table";
  std::string output;
  std::string broadening = "radiative";
};

std::vector<Column> cog_columns() {
  std::vector<Column> columns = line_identity_columns();
  columns.insert(columns.end(), {
      {"offset", "Δ(dex)", 7},
      {"log_eps", "log ε", 7},
      {"log_gf_eps", "log gfε", 8},
      {"ew", "W(mÅ)", 10, false, true, 1},
      {"log_ew_over_wavelength", "log(W/λ)", 8},
      {"widened", "Wid", 3},
      {"status", "Status", 17, true},
  });
  return columns;
}

int run_cog(const CogOptions& o, Streams& streams) {
  if (o.line.empty() == o.lines.empty()) throw UsageError("--line", "give one or more --line, or --lines FILE (not both)");
  const double from = *parse_number(o.from), to = *parse_number(o.to), step = *parse_number(o.step);
  if (to < from) throw UsageError("--to", "'" + o.to + "' is below --from '" + o.from + "'");
  const double points = abundance_offset_count(from, to, step);
  if (points > MAX_ABUNDANCE_OFFSETS)
    throw UsageError("--step", "'" + o.step + "' gives " + fixed(points, 0) + " points; at most " +
                                   std::to_string(MAX_ABUNDANCE_OFFSETS));
  const std::vector<float> offsets = abundance_offsets(from, to, step);

  std::vector<formats::ListedLine> lines;
  for (const std::string& text : o.line) {
    try {
      lines.push_back(parse_line_text(text));
    } catch (const std::invalid_argument& e) {
      throw UsageError("--line", e.what());
    }
  }
  if (!o.lines.empty()) {
    const formats::LineList list = read_lines_for({"--lines", o.lines, "--lines-format", o.lines_format}, streams);
    int skipped = 0;
    for (const formats::ListedLine& line : list.lines)
      if (formats::computability(line) == formats::Computability::Usable) lines.push_back(line); else ++skipped;
    (skipped > 0 ? streams.err : streams.note) << "tavek cog: " << list.lines.size() << " lines read from " << o.lines << ", " << skipped
                << " skipped (element outside the table or stage other than 1 or 2)\n";
  }

  const ModelSource source = models_of(o.model, streams).front();
  const float vturb = to_float(o.vturb);
  const ElementTable elements = builtin_element_table();
  const Broadening broadening = broadening_of(o.broadening);
  std::vector<const formats::ListedLine*> listed;
  for (const formats::ListedLine& line : lines) listed.push_back(&line);
  write_broadening_notice(streams.err, "tavek cog", broadening, listed);
  const auto model = prepare_model(source, elements, vturb, 0.0f, false, broadening);
  nlohmann::json header = program_header("cog");
  header["model"] = model->name;
  header["vturb_km_s"] = std::strtod(shortest(vturb).c_str(), nullptr);
  header["broadening"] = o.broadening;
  header["units"] = {{"wavelength", "Å (air)"}, {"ep", "eV"}, {"offset", "dex against solar"},
                     {"log_eps", "log10 N(X)/N(H) + 12"}, {"log_gf_eps", "log gf + log eps - 12"}, {"ew", "mÅ"}};
  OutputTarget target(o.output, streams.out);
  std::vector<Column> columns = cog_columns();
  set_listed_decimals(columns, listed);
  auto writer = make_table_writer(output_format_of(o.format), target.stream(), std::move(columns), header);
  for (const formats::ListedLine& line : lines) {
    const LineRecord record = formats::to_line_record(line);
    const float solar = elements[*find_element(elements, line.atomic_number)].solar_log_abundance;
    writer->begin_block(model->name + ", vturb " + shortest(vturb) + " km/s: " +
                        std::string(formats::element_symbol(line.atomic_number)) + (line.stage == 1 ? " I " : " II ") +
                        formats::wavelength_text(line) + " Å");
    const std::vector<LineOutcome> results = curve_of_growth(*model, record, offsets);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      const LineResult& r = results[k].result;
      const float w = r.equivalent_width;
      const bool has_width = !r.optical_depth_unusable;
      const float log_eps = solar + offsets[k];
      std::vector<Cell> cells = line_identity_cells(line);
      cells.insert(cells.end(), {
          Cell::number(fixed(offsets[k], 3)),
          Cell::number(fixed(log_eps, 3)),
          Cell::number(fixed(static_cast<double>(line.log_gf) + log_eps - 12.0, 3)),
          has_width ? Cell::number(shortest(w)) : Cell::empty(),
          has_width ? reduced_width_cell(w, line.wavelength) : Cell::empty(),
          Cell::boolean(results[k].widened),
          Cell::text_of(r.optical_depth_unusable ? "unusable-depth"
                        : r.strong_line_unresolved ? "unresolved-strong"
                                                   : "computed"),
      });
      writer->row(cells);
    }
  }
  writer->finish();
  streams.note << "tavek cog: " << lines.size() << " lines, " << offsets.size() << " abundances each\n";
  return target.finish();
}

}  // namespace

Subcommand add_cog_command(CLI::App& app) {
  auto o = std::make_shared<CogOptions>();
  CLI::App* c = app.add_subcommand("cog", "Curve of growth: W of a line against its abundance on a built-in model or a model file");
  add_model_options(*c, o->model);
  add_vturb_option(*c, o->vturb);
  c->add_option("--line", o->line, "A line: 'ELEMENT ION WAVELENGTH(Å) EP(eV) LOGGF', e.g. 'Fe 1 5250.21 0.12 -4.94'")
      ->type_name("TEXT");
  c->add_option("--lines", o->lines, "A line list instead (every computable line)")->type_name("FILE");
  c->add_option("--lines-format", o->lines_format, "Format of the line list (auto detects it)")
      ->type_name("FORMAT")
      ->check(one_of(line_format_names()))
      ->capture_default_str();
  c->add_option("--from", o->from, "First abundance offset from solar (dex), -10 to 10")
      ->type_name("DEX")
      ->check(number_in(limits::COG_OFFSET))
      ->capture_default_str();
  c->add_option("--to", o->to, "Last abundance offset (dex), -10 to 10")
      ->type_name("DEX")
      ->check(number_in(limits::COG_OFFSET))
      ->capture_default_str();
  c->add_option("--step", o->step, "Step of the offset (dex), 0.001 to 10")
      ->type_name("DEX")
      ->check(number_in(limits::COG_STEP))
      ->capture_default_str();
  add_broadening_option(*c, o->broadening);
  add_output_options(*c, o->format, o->output);
  c->footer(
      "Rows: wavelength (Å), element, ion, ep (eV), log_gf, offset (dex against solar), log_eps,\n"
      "log_gf_eps (log gf + log ε − 12), ew (mÅ), log_ew_over_wavelength, widened, status.\n"
      "Example:\n"
      "  tavek cog --model dwarf-6000 --vturb 1.5 --line 'Fe 1 5250.21 0.12 -4.94' --format csv");
  return {c, [o](Streams& s) { return run_cog(*o, s); }};
}

}  // namespace tavek::cli
