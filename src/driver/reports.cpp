#include "driver/reports.hpp"

#include "model/model_grid.hpp"

#include "io/records.hpp"

namespace tavek {

using io::Layout;

void write_banner(std::ostream& console, std::ostream& output_file) {
  static const Layout banner(
      "5X,'-------------------------------------------------------',/,"
      "5X,'*      作成者　TAVEK 開発チーム                       ',/,"
      "5X,'*    A Program to Evaluate Spectral Line Strengths    ',/,"
      "5X,'*      Ver.1  1999.7.3.  RUVOWindows版用              ',/,"
      "5X,'*      製作者連絡先　tavek-dev@example.org            ',/,"
      "5X,'-------------------------------------------------------'");
  io::write_console(console, banner);
  io::write_file(output_file, banner);
}

void write_progress_notice(std::ostream& console) {
  static const Layout notice("/,/,'  ただ今、計算中。しばらくお待ちください。',/,/");
  io::write_console(console, notice);
}

void write_model_table(std::ostream& output_file, const ModelChoice& choice, float microturbulence) {
  static const Layout model_header("/,'            T(eff) = ',I6,'     log g = ',F4.1");
  static const Layout column_heading("/,/,5X,'I',2X,'log Tau(5000)',5X,'Temp',8X,'log Ne',5X,'Vturb',/");
  static const Layout table_row("2X,I4,F12.4,3X,F10.1,1X,F12.4,1X,F8.2");
  const BuiltinModel& model = MODEL_GRID.at(choice.luminosity_class - 1).at(choice.teff_choice - 1);
  io::write_file(output_file, model_header,
                 {builtin_effective_temperature(choice.teff_choice),
                  builtin_log_g(choice.luminosity_class, choice.teff_choice)});
  io::write_file(output_file, column_heading);
  for (int d = 0; d < model.depths; ++d) {
    io::write_file(output_file, table_row,
                   {d + 1, model.log_tau5000[d], model.temperature[d], model.log_electron_density[d],
                    microturbulence});
  }
}

void write_abundance_table(std::ostream& console, std::ostream& output_file, const ElementTable& table) {
  static const Layout heading("/,/,12X,'    == Abundances ==  log N(H)=12.00 ',/");
  static const Layout row("3(3X,I2,3X,A2,1X,F6.2,4X)");
  io::write_console(console, heading);
  io::write_file(output_file, heading);
  for (int r = 0; r < NELEM / 3; ++r) {
    const ElementEntry& a = table[3 * r];
    const ElementEntry& b = table[3 * r + 1];
    const ElementEntry& c = table[3 * r + 2];
    const std::initializer_list<io::Value> values = {
        a.atomic_number, std::string_view(a.symbol, 2), printed_log_abundance(a),
        b.atomic_number, std::string_view(b.symbol, 2), printed_log_abundance(b),
        c.atomic_number, std::string_view(c.symbol, 2), printed_log_abundance(c)};
    io::write_console(console, row, values);
    io::write_file(output_file, row, values);
  }
}


void write_result_header(std::ostream& output_file) {
  static const Layout header(
      "/,/,'      ---------------------------------------------',/,"
      "'       No  Elm Ion  Wave(A)  log gf  EP(eV)  EW(mA)',/,"
      "'      ---------------------------------------------'");
  io::write_file(output_file, header);
}

void write_result_row(std::ostream& output_file, const CurrentLine& line, std::string_view symbol,
                      float equivalent_width) {
  static const Layout row("7X,I2,3X,A2,1X,I1,2X,3F8.2,F8.1");
  io::write_file(output_file, row,
                 {line.atomic_number, symbol, line.stage, line.wavelength, line.log_gf,
                  line.excitation_potential, equivalent_width});
}

void write_closing_rule(std::ostream& console, std::ostream& output_file) {
  static const Layout closing("'      ---------------------------------------------',/");
  io::write_console(console, closing);
  io::write_file(output_file, closing);
}

void write_unusable_lines_notice(std::ostream& console, int lines) {
  static const Layout notice(
      "'  注意：',I6,' 本の線は省略しました。最深部で光学的深さが正でなくなるため、'"
      ",/,'  等価幅が定まりません (lines not reported: non-positive optical depth at depth).',/");
  io::write_console(console, notice, {lines});
}

void write_unresolved_strong_lines_notice(std::ostream& console, int lines) {
  static const Layout notice(
      "'  注意：',I6,' 本の強い線は、線の翼が中心から 1000Å を越えるため、等価幅は下限値です'"
      ",/,'  (strong lines with wings beyond 1000 A of the centre: the width is a lower limit).',/");
  io::write_console(console, notice, {lines});
}

}  // namespace tavek

namespace tavek {

namespace {

// "GF/GF.52 (3 件、波長域内 1 本)" for each file, joined by commas.
std::string unread_list(const std::vector<UnreadRecords>& files, bool with_records) {
  std::string list;
  for (const UnreadRecords& f : files) {
    if (!list.empty()) list += "、";
    list += f.file + " (";
    if (with_records) list += std::to_string(f.records) + " 件、";
    list += "波長域内 " + std::to_string(f.window_lines) + " 本)";
  }
  return list;
}

}  // namespace

void write_created_file_notice(std::ostream& console, const std::string& name) {
  io::write_console_text(console, " 注意： " + name + " がないので、空のファイルを作りました (" + name +
                                      " not found: created empty).");
}

void write_line_store_notices(std::ostream& console, const LineStoreReport& report) {
  const std::string per_file = std::to_string(MAX_RECORDS_PER_FILE);
  for (const UnreadRecords& f : report.beyond_file_cap) {
    io::write_console_text(console, " 注意： " + f.file + " の " + per_file + " 件を超える " +
                                        std::to_string(f.records) + " 件のレコードは読みませんでした (波長域内 " +
                                        std::to_string(f.window_lines) + " 本)。");
    io::write_console_text(console, " (records beyond " + per_file + " per file not read: " +
                                        std::to_string(f.records) + ", lines in the window: " +
                                        std::to_string(f.window_lines) + ").");
  }
  if (!report.beyond_run_cap.empty()) {
    const std::string per_run = std::to_string(MAX_LINES);
    io::write_console_text(console, " 注意： 一度に読めるのは " + per_run + " 件までです。次のレコードは読みませんでした: " +
                                        unread_list(report.beyond_run_cap, true));
    io::write_console_text(console, " (records beyond " + per_run + " per run not read).");
  }
  if (!report.after_stop.empty()) {
    io::write_console_text(console, " 注意： 波長域の上限を超える線で読込みを終えたため、その後の線は読みませんでした: " +
                                        unread_list(report.after_stop, false));
    io::write_console_text(console, " (lines of the window after the first line above it not read).");
  }
  for (const OutOfOrderRecords& f : report.out_of_order)
    io::write_console_text(console, " 注意： " + f.file + " は " + std::to_string(f.record) +
                                        " 件目のレコードから波長順になっていません (records out of wavelength order from record " +
                                        std::to_string(f.record) + ").");
}

}  // namespace tavek
