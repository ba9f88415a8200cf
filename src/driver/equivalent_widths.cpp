#include "driver/equivalent_widths.hpp"

#include "model/model_grid.hpp"

namespace tavek {

namespace {
constexpr std::string_view CLASS_NAMES[2] = {"dwarf", "giant"};
}

std::string builtin_model_name(const ModelChoice& choice) {
  return std::string(CLASS_NAMES[choice.luminosity_class - 1]) + "-" +
         std::to_string(builtin_effective_temperature(choice.teff_choice));
}

std::optional<ModelChoice> find_builtin_model(std::string_view name) {
  for (const ModelChoice& choice : builtin_models())
    if (builtin_model_name(choice) == name) return choice;
  return std::nullopt;
}

std::vector<ModelChoice> builtin_models() {
  std::vector<ModelChoice> models;
  for (int c = 1; c <= 2; ++c)
    for (int t = 1; t <= NTEFF; ++t) models.push_back({c, t});
  return models;
}

PreparedModel::PreparedModel(const ModelChoice& model_choice, const ElementTable& element_table,
                             float microturbulence_km_s, float reporting_threshold, bool skip_unreportable,
                             Broadening broadening)
    : choice(model_choice),
      elements(element_table),
      microturbulence(microturbulence_km_s),
      tables_(prepare_tables()),
      context_{model, gas, elements, microturbulence, tables_, reporting_threshold, skip_unreportable, broadening} {}

LineContextTables PreparedModel::prepare_tables() {
  prepare_builtin_model(choice.luminosity_class, choice.teff_choice, model, gas);
  return precompute_line_context(model, gas, elements, microturbulence, caches_);
}

std::vector<LineOutcome> PreparedModel::compute(std::span<const LineRecord> records, int threads) const {
  std::vector<LineOutcome> outcomes;
  compute_lines(records, context_, outcomes, threads);
  return outcomes;
}

LineResult PreparedModel::compute_one(const LineRecord& record, float enhancement, LineWorkspace& ws,
                                      ContinuumCaches& caches) const {
  CurrentLine line;
  return compute_line(record, context_, line, ws, caches, enhancement);
}

std::unique_ptr<PreparedModel> prepare_model(const ModelChoice& choice, const ElementTable& elements,
                                             float microturbulence, float reporting_threshold,
                                             bool skip_unreportable, Broadening broadening) {
  return std::make_unique<PreparedModel>(choice, elements, microturbulence, reporting_threshold, skip_unreportable,
                                         broadening);
}

}  // namespace tavek
