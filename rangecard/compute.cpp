#include "rangecard/compute.hpp"

#include "kovalt/error.hpp"
#include "kovalt/input_check.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/trajectory.hpp"
#include "rangecard/field.hpp"

namespace kv::rangecard {

namespace {

class Collector : public TrajectoryObserver {
 public:
  Collector(std::vector<TrajectoryRow>& rows, std::vector<FlightState>* states)
      : rows_(rows), states_(states) {}
  void row(const TrajectoryRow& row) override { rows_.push_back(row); }
  void state(const FlightState& state) override {
    if (states_ != nullptr) states_->push_back(state);
  }

 private:
  std::vector<TrajectoryRow>& rows_;
  std::vector<FlightState>* states_;
};

// The engine's own table of a standard drag type; a file or another name cannot be had.
std::variant<const DragTable*, std::string> built_in_table(const DragSource& source) {
  if (source.is_file) return std::string("no drag-table files here: a standard drag type only");
  if (const std::optional<DragFunction> function = drag_function_named(source.name))
    return &standard_drag_table(*function);
  std::string names;
  for (const DragFunction function : STANDARD_DRAG_FUNCTIONS) {
    names += names.empty() ? "" : ", ";
    names += drag_function_name(function);
  }
  return "not a standard drag type (" + names + ")";
}

}  // namespace

std::variant<const DragTable*, std::string> DragLibrary::get(const DragSource& source) {
  if (built_in_) return built_in_table(source);
  const std::lock_guard lock(mutex_);
  auto [place, added] = entries_.try_emplace({source.is_file, source.name});
  Entry& entry = place->second;
  if (added) {
    try {
      const std::filesystem::path path = source.is_file ? std::filesystem::path(source.name)
                                                        : find_drag_file(source.name, search_);
      std::error_code error;
      std::filesystem::path key = std::filesystem::weakly_canonical(path, error);
      if (error) key = path;
      std::unique_ptr<DragTable>& table = tables_[key];
      if (!table) table = std::make_unique<DragTable>(load_drag_table(path));
      entry.table = table.get();
    } catch (const Error& error) {
      entry.error = error.detail;
    }
  }
  if (entry.table != nullptr) return entry.table;
  return entry.error;
}

void apply_powder_temperature(ResolvedCase& resolved) {
  if (!resolved.effects.powder) return;
  PowderTemperature& powder = *resolved.effects.powder;
  TrajectoryInputs& in = resolved.record.physics;
  const double temperature = powder.temperature.value_or(in.temperature_f);
  const double velocity = velocity_at_powder_temperature(powder.velocity, powder.sensitivity,
                                                         temperature, powder.reference);
  powder.temperature = temperature;
  powder.muzzle_velocity = velocity;
  in.muzzle_velocity_fps = velocity;
}

CaseReport compute_case(int number, const ResolvedCase& resolved, const DragTable& table,
                        bool keep_states, const std::atomic<bool>* stop) {
  CaseReport report;
  report.number = number;
  report.record = resolved.record;
  report.drag_is_file = resolved.drag_is_file;
  report.table = &table;
  report.weight_gr = resolved.weight_gr;
  report.effects = resolved.effects;
  ResolvedCase worked = resolved;
  try {
    apply_field_conditions(worked);
    report.field = worked.field;
    apply_powder_temperature(worked);
    report.effects = worked.effects;
    report.record = worked.record;
    const TrajectoryInputs& in = worked.record.physics;
    // The values worked out above are checked as compute_trajectory checks them, before the
    // stability factor makes something of a velocity not above 0.
    if (const std::optional<InputFault> fault = check_inputs(in, table))
      error_stop(ErrorCode::illegal_argument, Place::case_inputs, fault->message());
    if (in.spin.twist_in != 0) report.stability_factor = stability_factor(in);
    Collector collector(report.rows, keep_states ? &report.states : nullptr);
    report.result = compute_trajectory(in, table, collector, stop);
  } catch (const Error& error) {
    report.record = worked.record;
    report.field = worked.field;
    report.error = error;
    report.rows.clear();
    report.states.clear();
  }
  return report;
}

std::variant<CaseReport, UsageError> compute_texts(int number, const CaseTexts& texts,
                                                   DragLibrary& library, bool keep_states,
                                                   const std::atomic<bool>* stop) {
  auto resolved = resolve(texts);
  if (auto* error = std::get_if<UsageError>(&resolved)) return std::move(*error);
  const ResolvedCase& resolved_case = std::get<ResolvedCase>(resolved);
  auto table = library.get(resolved_case.drag());
  if (auto* why = std::get_if<std::string>(&table)) {
    const Key key = resolved_case.drag().is_file ? Key::drag_file : Key::drag;
    const Origin origin = texts[key] ? texts[key]->origin : Origin{};
    return UsageError{std::string(spec_of(key).name), resolved_case.drag().name, *why, origin};
  }
  const DragTable& drag_table = *std::get<const DragTable*>(table);
  if (auto error = check_with_table(resolved_case, texts, drag_table)) return std::move(*error);
  return compute_case(number, resolved_case, drag_table, keep_states, stop);
}

}  // namespace kv::rangecard
