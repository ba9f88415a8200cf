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

std::string model_name(const ModelSource& source) {
  if (const auto* choice = std::get_if<ModelChoice>(&source)) return builtin_model_name(*choice);
  return std::get<ImportedModel>(source).name;
}

PreparedModel::PreparedModel(const ModelChoice& model_choice, const ElementTable& element_table,
                             float microturbulence_km_s, float reporting_threshold, bool skip_unreportable,
                             Broadening broadening)
    : PreparedModel(model_choice, builtin_model_name(model_choice),
                    builtin_model_atmosphere(model_choice.luminosity_class, model_choice.teff_choice), element_table,
                    microturbulence_km_s, reporting_threshold, skip_unreportable, broadening) {}

PreparedModel::PreparedModel(const ImportedModel& imported, const ElementTable& element_table,
                             float microturbulence_km_s, float reporting_threshold, bool skip_unreportable,
                             Broadening broadening)
    : PreparedModel(ModelChoice{}, imported.name, imported_model_atmosphere(imported), element_table,
                    microturbulence_km_s, reporting_threshold, skip_unreportable, broadening) {}

PreparedModel::PreparedModel(const ModelChoice& model_choice, std::string model_name_text,
                             const ModelAtmosphere& atmosphere, const ElementTable& element_table,
                             float microturbulence_km_s, float reporting_threshold, bool skip_unreportable,
                             Broadening broadening)
    : choice(model_choice),
      name(std::move(model_name_text)),
      model(atmosphere),
      elements(element_table),
      microturbulence(microturbulence_km_s),
      tables_(prepare_tables()),
      context_{model, gas, elements, microturbulence, tables_, reporting_threshold, skip_unreportable, broadening} {}

LineContextTables PreparedModel::prepare_tables() {
  for (int d = 0; d < NDEPTH; ++d) compute_gas_state(model, d, gas);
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

std::unique_ptr<PreparedModel> prepare_model(const ImportedModel& imported, const ElementTable& elements,
                                             float microturbulence, float reporting_threshold,
                                             bool skip_unreportable, Broadening broadening) {
  return std::make_unique<PreparedModel>(imported, elements, microturbulence, reporting_threshold, skip_unreportable,
                                         broadening);
}

std::unique_ptr<PreparedModel> prepare_model(const ModelSource& source, const ElementTable& elements,
                                             float microturbulence, float reporting_threshold,
                                             bool skip_unreportable, Broadening broadening) {
  return std::visit(
      [&](const auto& s) {
        return prepare_model(s, elements, microturbulence, reporting_threshold, skip_unreportable, broadening);
      },
      source);
}

}  // namespace tavek
