/*
 * Carries a case from its texts to a finished report. The texts are resolved, a drag table is
 * taken from the shared DragLibrary, the case is checked against that table, and only then are its
 * inputs worked out and the trajectory run. Faults in the texts or the table come back as a
 * UsageError, while an Error thrown in the computation is stored in the report. The batch form
 * takes the same steps but hands the cases that need nothing beyond their rows to the engine
 * together.
 */
#include "rangecard/compute.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kovalt/drag_curve.hpp"
#include "kovalt/error.hpp"
#include "kovalt/input_check.hpp"
#include "kovalt/marks.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/trajectory.hpp"
#include "kovalt/trajectory_batch.hpp"
#include "rangecard/field.hpp"

namespace kv::rangecard {

namespace {

// Appends what the engine sends to vectors owned by the caller, which must stay in place while the
// run lasts. With a null `states` the flight states are dropped.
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
  if (source.is_file || source.is_curve)
    return std::string("no drag-table files here: a standard drag type only");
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

// A drag curve's file, read whole: a curve is text of a few thousand lines at most in practice,
// and a file too large for memory fails as an allocation.
DragTable load_drag_curve(const std::filesystem::path& path, const std::string& shown) {
  // Binary mode hands the parser the bytes as they are, with no translation of line ends. Messages
  // name the curve by `shown`, not by the path that was opened.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error_stop(ErrorCode::file_not_found, Place::drag_file_open,
               "cannot open drag curve \"" + shown + "\": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    error_stop(ErrorCode::device_io, Place::drag_file_read,
               "cannot read drag curve \"" + shown + "\"");
  return parse_drag_curve(text.str(), shown);
}

// The mutex is held through the load, so threads that ask for one name at once load it once and
// the others wait. A failure is remembered like a success: the same name later gets the same
// message without another try. The pointer returned belongs to the library, or to the engine for a
// built-in table, so the library must outlive its users.
std::variant<const DragTable*, std::string> DragLibrary::get(const DragSource& source) {
  if (built_in_) return built_in_table(source);
  const std::lock_guard lock(mutex_);
  // The kind is part of the key, so a curve, a plain file and a searched name that are spelled
  // alike do not share an entry.
  const int kind = source.is_curve ? 2 : (source.is_file ? 1 : 0);
  auto [place, added] = entries_.try_emplace({kind, source.name});
  Entry& entry = place->second;
  if (added) {
    try {
      const std::filesystem::path path = source.is_file ? std::filesystem::path(source.name)
                                                        : find_drag_file(source.name, search_);
      std::error_code error;
      // Different spellings of one path, such as "a/../x" and "x", come to the same key and share
      // one table. If the path cannot be resolved, it serves as its own key.
      std::filesystem::path key = std::filesystem::weakly_canonical(path, error);
      if (error) key = path;
      // On some systems a folder opens as a stream without complaint, so it is turned away before
      // the load.
      if (source.is_curve && std::filesystem::is_directory(path))
        error_stop(ErrorCode::file_not_found, Place::drag_file_open,
                   "cannot open drag curve \"" + source.name + "\": a folder");
      // A file read as a curve and as a table is parsed in two ways, hence the flag in the key.
      // When a load throws, the slot stays null, and another name for the same file tries again
      // and gets its own message.
      std::unique_ptr<DragTable>& table = tables_[{source.is_curve, key}];
      if (!table) {
        table = std::make_unique<DragTable>(source.is_curve ? load_drag_curve(path, source.name)
                                                            : load_drag_table(path));
      }
      entry.table = table.get();
    } catch (const Error& error) {
      entry.error = error.detail;
    }
  }
  if (entry.table != nullptr) return entry.table;
  return entry.error;
}

std::shared_ptr<const DragTable> DragLibrary::implied(const DragTable& base, const BcBands& bands,
                                                      double reference_bc) {
  // The key holds the form's letter and then the raw bytes of each number, so only bands equal to
  // the last bit share a curve. With 8-byte doubles, two knots make 1 + 8 + 2 * 16 = 41 bytes. The
  // address of `base` completes the key, so `base` must stay where it is while the entry lives.
  std::string key(1, bands.form == BcForm::steps ? 's' : 'p');
  const auto append_bits = [&key](double x) {
    key.append(reinterpret_cast<const char*>(&x), sizeof x);
  };
  append_bits(reference_bc);
  for (const BcKnot& knot : bands.knots) {
    append_bits(knot.mach);
    append_bits(knot.bc);
  }
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = implied_.find({&base, key}); found != implied_.end())
      return found->second;
  }
  // Built outside the lock: other cases go on meanwhile; two that build one curve at once keep
  // the first.
  auto curve = std::make_shared<const DragTable>(
      bc_implied_curve(base, bands.form, bands.knots, reference_bc));
  const std::lock_guard lock(mutex_);
  constexpr std::size_t KEPT_CURVES = 64;
  // The whole cache is dropped when it is full, which keeps it at 64 curves at most. Cases still
  // using a dropped curve hold it through their shared_ptr.
  if (implied_.size() >= KEPT_CURVES) implied_.clear();
  // try_emplace leaves an existing entry alone, so a thread that finished second returns the curve
  // stored first and its own is discarded.
  return implied_.try_emplace({&base, key}, std::move(curve)).first->second;
}

// The table returned is either the library's own or the curve implied by the BC bands. In the
// second case `owned` is what keeps it alive, so it must be held for as long as `table` is used.
std::variant<CaseTable, UsageError> case_table(const ResolvedCase& resolved, const CaseTexts& texts,
                                               DragLibrary& library) {
  auto table = library.get(resolved.drag());
  if (auto* why = std::get_if<std::string>(&table)) {
    const Key key = drag_key(resolved.drag());
    const Origin origin = texts[key] ? texts[key]->origin : Origin{};
    // A curve's fault names its own file, line and column.
    if (resolved.drag_is_curve && why->starts_with(resolved.drag().name + ":"))
      return UsageError{"", "", *why, origin};
    return UsageError{std::string(spec_of(key).name), resolved.drag().name, *why, origin};
  }
  CaseTable out;
  out.table = std::get<const DragTable*>(table);
  if (resolved.bc_bands) {
    try {
      out.owned = library.implied(*out.table, *resolved.bc_bands,
                                  resolved.record.physics.ballistic_coefficient_lb_in2);
    } catch (const Error& error) {
      // A fault in building the implied curve is charged to the key that gave the bands, with its
      // text and place, not to the drag key.
      const Key key = resolved.bc_bands_key;
      return UsageError{std::string(spec_of(key).name), texts[key] ? texts[key]->text : "",
                        error.detail, texts[key] ? texts[key]->origin : Origin{}};
    }
    out.table = out.owned.get();
  }
  return out;
}

// The velocity is worked from powder.velocity and not from the inputs' muzzle velocity, so a
// second call would not apply the correction twice. Without a powder temperature the air
// temperature of the inputs is used, which is why prepare_case applies the field conditions first.
// The temperature used is written back, and apply_zero_day relies on it.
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

// `worked` is the shot with its conditions already applied, and `resolved` is the same case as
// given. Both are needed: the zero's field starts from what was given, while its fallbacks for the
// air and the powder are the shot's finished values.
void apply_zero_day(ResolvedCase& worked, const ResolvedCase& resolved) {
  if (!worked.shot.zero_day) return;
  ZeroDay& zero = *worked.shot.zero_day;
  TrajectoryInputs& in = worked.record.physics;
  ZeroConditions& out = zero.worked;
  if (zero.has_field(resolved.field.has_value())) {
    // The shot's field as given, with the zero's own values; what the shot derives from its
    // altitude (not given), the zero derives from its own.
    FieldConditions conditions = resolved.field.value_or(FieldConditions{});
    EnvironmentalConditions& field = conditions.field;
    // These flags tell field_density_ratio() which values were given. Each starts as the shot's
    // and turns true when the zero has a value of its own. The altitude has no flag, and the
    // sea-level pressure is always passed as the shot had it.
    bool temperature_given = resolved.field_temperature_given;
    bool station_given = resolved.station_pressure_given;
    bool humidity_given = resolved.humidity_given;
    if (zero.altitude_ft) field.altitude_ft = *zero.altitude_ft;
    if (zero.field_temperature_f) {
      field.field_temperature_f = *zero.field_temperature_f;
      temperature_given = true;
    }
    if (zero.station_pressure_inhg) {
      field.absolute_pressure_inhg = *zero.station_pressure_inhg;
      station_given = true;
    }
    if (zero.humidity_pct) {
      field.field_humidity_pct = *zero.humidity_pct;
      humidity_given = true;
    }
    out.density_ratio = static_cast<double>(field_density_ratio(conditions, temperature_given,
                                                                resolved.sea_level_pressure_given,
                                                                station_given, humidity_given));
    zero.field = conditions;
    // The air temperature of the trajectory, as the shot's: given, or the field's.
    if (zero.temperature_f) {
      out.temperature_f = zero.temperature_f;
    } else if (resolved.temperature_given) {
      out.temperature_f = in.temperature_f;
    } else {
      out.temperature_f = static_cast<double>(field.field_temperature_f);
    }
  } else {
    // With no field on either side, each value the zero does not give is the shot's own, so a zero
    // that gives only a temperature keeps the shot's density ratio.
    out.density_ratio = zero.density_ratio.value_or(in.density_ratio);
    out.temperature_f = zero.temperature_f.value_or(in.temperature_f);
  }
  if (worked.effects.powder) {
    const PowderTemperature& powder = *worked.effects.powder;
    // The zero's powder temperature comes first, then the shot's, then the air's. As
    // apply_powder_temperature has filled in the shot's, a zero without its own gets the velocity
    // of the shot.
    const double temperature =
        zero.powder_temperature_f.value_or(powder.temperature.value_or(in.temperature_f));
    out.muzzle_velocity_fps = velocity_at_powder_temperature(powder.velocity, powder.sensitivity,
                                                             temperature, powder.reference);
    // Checked here so that the message can say that the zero's powder temperature is the cause.
    if (const auto fault = muzzle_velocity_fault(*out.muzzle_velocity_fps))
      error_stop(ErrorCode::illegal_argument, Place::case_inputs,
                 "the zero's powder temperature " + *fault);
  }
  out.look_angle_deg = zero.look_angle_deg;
  // This copy is what the engine reads, so `out` must be complete by now; later changes to it
  // would reach only the report.
  in.zero = out;
}

namespace {

// compute_case up to the engine's run: the report's values, the case worked out, its input
// check and the stability factor and jump. Throws Error.
void prepare_case(CaseReport& report, ResolvedCase& worked, int number,
                  const ResolvedCase& resolved, const DragTable& table) {
  // The report is filled from the case as given before any step that can fail, so a failed case
  // still shows its number, drag and weight.
  report.number = number;
  report.record = resolved.record;
  report.drag_is_file = resolved.drag_is_file;
  report.drag_is_curve = resolved.drag_is_curve;
  if (resolved.bc_bands) {
    report.bc_bands_key = resolved.bc_bands_key;
    report.bc_bands_text = resolved.bc_bands_text;
  }
  // Only the address is kept, so the table must outlive the report; for an implied curve the
  // callers see to that through owned_table.
  report.table = &table;
  report.weight_gr = resolved.weight_gr;
  report.effects = resolved.effects;
  // A copy, because apply_zero_day below still needs `resolved` untouched.
  worked = resolved;
  apply_field_conditions(worked);
  report.field = worked.field;
  apply_powder_temperature(worked);
  // Copied at once, since fail_case does not copy the effects: if the zero day fails next, the
  // report still shows the powder's worked velocity.
  report.effects = worked.effects;
  apply_zero_day(worked, resolved);
  report.shot = worked.shot;
  report.record = worked.record;
  const TrajectoryInputs& in = worked.record.physics;
  // The values worked out above are checked as compute_trajectory checks them, before the
  // stability factor makes something of a velocity not above 0.
  if (const std::optional<InputFault> fault = check_inputs(in, table))
    error_stop(ErrorCode::illegal_argument, Place::case_inputs, fault->message());
  // A twist of 0 leaves the stability factor and the jump unset; a negative twist counts as a
  // twist.
  if (in.spin.twist_in != 0) {
    report.stability_factor = stability_factor(in);
    report.jump_moa = aerodynamic_jump_moa(in);
  }
}

// The report of a case that failed with `error`: what was worked out, no rows.
void fail_case(CaseReport& report, const ResolvedCase& worked, const Error& error) {
  report.record = worked.record;
  report.field = worked.field;
  report.shot = worked.shot;
  report.error = error;
  // The engine may have sent rows before it failed, and a failed case must not show part of a
  // table.
  report.rows.clear();
  report.states.clear();
  report.marks.reset();
  report.point_blank.reset();
  report.danger.reset();
}

// Whether the report is the engine's run alone, rows collected: no marks, states, point-blank
// range or danger space. Such cases can be computed many at once.
bool rows_only(const ResolvedCase& worked, bool keep_states) {
  const WholeShot& shot = worked.shot;
  return !keep_states && !shot.marks && !shot.point_blank_in && !shot.danger_height_in;
}

}  // namespace

// Each further result is a separate pass over the same worked inputs: the trajectory first, then
// the point-blank range, then the danger space. An Error in any of them fails the whole case and
// drops the rows already collected.
CaseReport compute_case(int number, const ResolvedCase& resolved, const DragTable& table,
                        bool keep_states, const std::atomic<bool>* stop) {
  CaseReport report;
  ResolvedCase worked;
  try {
    prepare_case(report, worked, number, resolved, table);
    const TrajectoryInputs& in = worked.record.physics;
    Collector collector(report.rows, keep_states ? &report.states : nullptr);
    const WholeShot& shot = worked.shot;
    // The finder takes the collector's place as the engine's observer and has the collector behind
    // it. It is used for the states too, so the report then has marks and the subsonic flag even
    // if the shot asked for no marks.
    if (shot.marks || keep_states) {
      MarkRequest request;
      // An energy needs a weight, so a floor without one is left out of the request.
      if (shot.energy_floor_ftlb && resolved.weight_gr) {
        request.energy_floor_ftlb = *shot.energy_floor_ftlb;
        request.weight_gr = *resolved.weight_gr;
      }
      MarkFinder marks(in, request, collector);
      report.result = compute_trajectory(in, table, marks, stop);
      report.marks = marks.marks();
      report.subsonic = marks.went_subsonic();
    } else {
      report.result = compute_trajectory(in, table, collector, stop);
    }
    // After an interrupt the rows gathered so far are kept and the further passes are not begun.
    if (report.result.stopped) return report;
    if (shot.point_blank_in) {
      report.point_blank = point_blank_range(in, table, *shot.point_blank_in, stop);
      // An interrupt in a later pass marks the whole report as stopped, so a caller need only test
      // report.result.
      if (report.point_blank->stopped) report.result.stopped = true;
    }
    if (shot.danger_height_in) {
      report.danger = danger_space(in, table, *shot.danger_height_in, shot.danger_at_yd_or_m, stop);
      if (report.danger->stopped) report.result.stopped = true;
    }
  } catch (const Error& error) {
    fail_case(report, worked, error);
  }
  return report;
}

// Stops at the first fault, in the order of the steps: the texts alone, the drag table, then the
// case against that table. A failure in the computation itself is not a UsageError but a report
// with its error set.
std::variant<CaseReport, UsageError> compute_texts(int number, const CaseTexts& texts,
                                                   DragLibrary& library, bool keep_states,
                                                   const std::atomic<bool>* stop) {
  auto resolved = resolve(texts);
  if (auto* error = std::get_if<UsageError>(&resolved)) return std::move(*error);
  const ResolvedCase& resolved_case = std::get<ResolvedCase>(resolved);
  auto table = case_table(resolved_case, texts, library);
  if (auto* error = std::get_if<UsageError>(&table)) return std::move(*error);
  const CaseTable& chosen = std::get<CaseTable>(table);
  if (auto error = check_with_table(resolved_case, texts, *chosen.table)) return std::move(*error);
  CaseReport report = compute_case(number, resolved_case, *chosen.table, keep_states, stop);
  // report.table may point into the implied curve, and `chosen` ends with this function, so the
  // report takes a share in the curve.
  report.owned_table = chosen.owned;
  return report;
}

// Gives one result for each case, in the order of `cases`. `numbers` is read at the same index
// without a check and must be at least as long.
std::vector<std::variant<CaseReport, UsageError>> compute_texts_batch(
    std::span<const int> numbers, std::span<const CaseTexts> cases, DragLibrary& library,
    bool keep_states, const std::atomic<bool>* stop) {
  std::vector<std::variant<CaseReport, UsageError>> out;
  out.reserve(cases.size());
  // The cases the engine computes together, and where their reports are.
  std::vector<std::size_t> deferred;
  // Held by pointer because the jobs keep the collectors' addresses, which would change if the
  // vector held the objects themselves and grew.
  std::vector<std::unique_ptr<Collector>> collectors;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const int number = numbers[k];
    auto resolved = resolve(cases[k]);
    if (auto* error = std::get_if<UsageError>(&resolved)) {
      out.emplace_back(std::move(*error));
      continue;
    }
    const ResolvedCase& resolved_case = std::get<ResolvedCase>(resolved);
    auto table = case_table(resolved_case, cases[k], library);
    if (auto* error = std::get_if<UsageError>(&table)) {
      out.emplace_back(std::move(*error));
      continue;
    }
    const CaseTable& chosen = std::get<CaseTable>(table);
    if (auto error = check_with_table(resolved_case, cases[k], *chosen.table)) {
      out.emplace_back(std::move(*error));
      continue;
    }
    CaseReport report;
    ResolvedCase worked;
    bool later = false;
    try {
      prepare_case(report, worked, number, resolved_case, *chosen.table);
      // Preparing the case also settles its route: one that needs rows only waits for the joint
      // run, and its report is complete but for the engine's part.
      later = rows_only(worked, keep_states);
    } catch (const Error& error) {
      fail_case(report, worked, error);
    }
    // A case that needs more than rows is computed now, from `resolved_case` again, and this
    // replaces the report prepared above. One that failed in preparation keeps its report and is
    // not run.
    if (!later && !report.error)
      report = compute_case(number, resolved_case, *chosen.table, keep_states, stop);
    // Needed before `chosen` goes out of scope, since a deferred job reads report.table only after
    // the loop.
    report.owned_table = chosen.owned;
    out.emplace_back(std::move(report));
    // Each pass of the loop adds exactly one entry to `out`, on the error paths too, so `k` also
    // finds the report there. If cases 0 and 2 wait, `deferred` is {0, 2} and job 1 writes into
    // out[2].
    if (later) deferred.push_back(k);
  }
  // The reports stay where they are from here on: the observers write into them.
  std::vector<TrajectoryJob> jobs;
  jobs.reserve(deferred.size());
  for (const std::size_t k : deferred) {
    CaseReport& report = std::get<CaseReport>(out[k]);
    collectors.push_back(std::make_unique<Collector>(report.rows, nullptr));
    // The case as worked out: prepare_case left it in the report.
    jobs.push_back({&report.record.physics, report.table, collectors.back().get()});
  }
  // Sized before the run, as outcome j belongs to job j and so to the report at deferred[j].
  std::vector<TrajectoryOutcome> outcomes(jobs.size());
  compute_trajectories(jobs, outcomes, stop);
  for (std::size_t j = 0; j < deferred.size(); ++j) {
    CaseReport& report = std::get<CaseReport>(out[deferred[j]]);
    // A failure touches only its own report. Deferred cases have no states, marks or further
    // passes, so the rows are all there is to clear.
    if (outcomes[j].error) {
      // The report holds the case as worked out already, as fail_case would leave it.
      report.error = *outcomes[j].error;
      report.rows.clear();
    } else {
      report.result = outcomes[j].result;
    }
  }
  return out;
}

}  // namespace kv::rangecard
