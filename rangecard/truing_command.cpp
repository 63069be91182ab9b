/*
 * Turns the option texts into a fit request, runs the fit, and prints the report with the trued
 * load as a command line. A helper that meets a bad option throws Usage, which run_truing turns
 * into one stderr line and the usage exit status, while an Error gives the failed status. Options
 * are checked before the observations are read, and those before a trajectory is computed. The fit
 * runs on a copy of the case with field conditions and powder temperature applied; the untouched
 * case is kept to write the trued options from. The curve file goes out first, then the load file,
 * then stdout.
 */
#include "rangecard/truing_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "console/output/fd_output.hpp"
#include "kovalt/drag_curve.hpp"
#include "kovalt/error.hpp"
#include "kovalt/input_check.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/field.hpp"
#include "rangecard/runner.hpp"
#include "rangecard/truing.hpp"

namespace kv::rangecard {

namespace {

// Thrown by value for faults in what the user gave; the message is the whole stderr line, so it
// should name the option and the offending text.
struct Usage {
  std::string message;
};

// to_chars without a precision gives the fewest digits that read back to the same double, so a
// trued value survives the trip through the command line or the load file.
std::string shortest(double x) {
  std::array<char, 32> text;
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), x);
  (void)ec;  // 32 characters hold every double
  return std::string(text.data(), end);
}

// snprintf stops at 63 characters and a terminator, so a huge value is cut short rather than
// written past the array.
std::string fixed(double x, int digits) {
  std::array<char, 64> text;
  std::snprintf(text.data(), text.size(), "%.*f", digits, x);
  return text.data();
}

// Digits are significant ones and trailing zeros are dropped: 2700 with 7 digits prints as 2700,
// not 2700.000.
std::string general(double x, int digits) {
  std::array<char, 64> text;
  std::snprintf(text.data(), text.size(), "%.*g", digits, x);
  return text.data();
}

// With `left` the text stands at the left and the blanks follow. Text as wide as the column or
// wider comes back uncut, which shifts the rest of its row.
std::string padded(std::string text, std::size_t width, bool left = false) {
  if (text.size() >= width) return text;
  const std::string pad(width - text.size(), ' ');
  return left ? text + pad : pad + text;
}

// Splits at commas and trims blanks and tabs from the items. Empty items are kept, so "" gives one
// empty item and "a,,b" gives three; fit_request then refuses the empty ones as unknown words or
// bad numbers.
std::vector<std::string> comma_list(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    items.push_back(first == std::string::npos ? "" : item.substr(first, last - first + 1));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

FitRequest fit_request(const TruingOptions& options) {
  FitRequest request;
  bool drag = false;
  for (const std::string& word : comma_list(options.fit)) {
    if (word == "velocity") {
      request.velocity = true;
    } else if (word == "bc") {
      request.bc_scale = true;
    } else if (word == "drag") {
      drag = true;
    } else {
      throw Usage{"--fit '" + options.fit + "': '" + word +
                  "' is none of velocity, bc, drag (comma-separated)"};
    }
  }
  if (options.knots && !drag) throw Usage{"--knots: only with --fit drag"};
  if (options.knots) {
    for (const std::string& item : comma_list(*options.knots)) {
      std::string_view text = item;
      // A knot may carry the M of the report's parameter names: M1.5 and 1.5 are the same knot.
      if (text.starts_with('M') || text.starts_with('m')) text.remove_prefix(1);
      double mach = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mach);
      // The number must fill the whole item, so "1.5x" fails. from_chars also reads "nan" and
      // "inf": the negated comparison refuses the first, isfinite the second. Knots must rise
      // strictly, so "1.2,1.2" is refused as well.
      if (ec != std::errc() || end != text.data() + text.size() || !(mach > 0) ||
          !std::isfinite(mach) || (!request.knots.empty() && !(mach > request.knots.back()))) {
        throw Usage{"--knots '" + *options.knots + "': '" + item +
                    "' is not a Mach number above 0 and above the one before"};
      }
      request.knots.push_back(mach);
    }
  }
  // A lone 0 marks knots still to be chosen. It cannot clash with a given knot, since those must
  // be above 0; run_truing replaces it once the flight can be computed.
  if (drag && request.knots.empty()) request.knots.push_back(0);  // worked out from the flight
  return request;
}

// Four knots from the Mach number at the farthest observation to the muzzle's.
std::vector<double> default_knots(const TrajectoryInputs& in, const DragTable& table,
                                  const std::vector<Observation>& observations) {
  // A made-up observation of velocity at the farthest observed range, so that predict returns the
  // remaining speed there.
  Observation far{};
  far.kind = ObservedKind::velocity;
  for (const Observation& o : observations)
    far.range = std::max(far.range, o.range);
  // Speed of sound in ft/s at the case's temperature, taken to degrees Rankine; both velocities
  // are divided by it to give Mach numbers.
  const double sound = coefficients_of(in.atmosphere).sound_speed_factor *
                       std::sqrt(in.temperature_f + RANKINE_OFFSET);
  const double low = predict(in, table, std::span(&far, 1))[0] / sound;
  const double high = in.muzzle_velocity_fps / sound;
  std::vector<double> knots;
  // Evenly spaced and rounded to two decimals: from 1.2 to 2.7 the knots are 1.2, 1.7, 2.2 and
  // 2.7.
  for (int k = 0; k < 4; ++k)
    knots.push_back(std::round((low + (high - low) * k / 3) * 100) / 100);
  // Over a short span rounding makes neighbours equal, and the fit needs increasing knots. From
  // 2.70 to 2.71 the four values round to 2.70, 2.70, 2.71, 2.71, and two knots remain.
  knots.erase(std::unique(knots.begin(), knots.end()), knots.end());
  return knots;
}

// Reads to the end of stdin for "-", else the file's bytes unchanged. A file that cannot be opened
// counts as a usage error, not as a failed computation.
std::string read_all(const std::string& path) {
  if (path == "-") {
    std::ostringstream text;
    text << std::cin.rdbuf();
    return text.str();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Usage{"--observations '" + path + "': " + std::strerror(errno)};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives the click in MOA, or nothing when the option is absent. A size without a unit is taken as
// MOA; 0.1mil becomes about 0.344.
std::optional<double> click_moa(const TruingOptions& options) {
  if (!options.click) return std::nullopt;
  const std::string& text = *options.click;
  const std::size_t length = number_length(text);
  std::string unit = text.substr(length);
  // When nothing but blanks follows the number the search gives npos, and the erase empties the
  // unit.
  unit.erase(0, unit.find_first_not_of(" \t"));
  double size = 0;
  try {
    size = length == 0 ? 0 : parse_double(text.substr(0, length), Quantity::plain);
  } catch (const BadValue&) {
    // Unreadable numbers and unknown units both become 0, so the single test below refuses them
    // with the same message.
    size = 0;
  }
  if (unit == "mil")
    size *= MOA_PER_RADIAN / 1000;
  else if (!unit.empty() && unit != "MOA" && unit != "moa")
    size = 0;
  if (!(size > 0) || !std::isfinite(size))
    throw Usage{"--click '" + text + "': not a click size above 0 (0.25MOA, 0.1mil)"};
  return size;
}

// Fields with a comma, a quote or a line break are put in quotes and inner quotes doubled. Wind
// zones separated by commas need this to stay in one column.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Text made of the listed characters goes bare; the rest, the empty text included, is put in
// single quotes. A single quote cannot stand inside those, so it closes them, adds an escaped
// quote and opens them again: 3 o'clock becomes '3 o'\''clock'.
std::string shell_word(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789.,_-+/:@%=") == std::string::npos)
    return text;
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The load's options as given, the trued values in place of theirs.
std::vector<std::pair<std::string, std::string>> trued_options(
    const CaseTexts& load, const ResolvedCase& resolved, const TrajectoryInputs& fired,
    const TruingResult& result, const std::optional<std::string>& curve) {
  std::vector<std::pair<std::string, std::string>> out;
  // False also when the fit made a new curve but no file was named for it: the load's own drag
  // options are then kept, and run_truing adds a note to the report.
  const bool new_curve = curve.has_value();
  // The velocity option is the one before the powder temperature's change.
  const double given_velocity = resolved.effects.powder
                                    ? resolved.effects.powder->velocity
                                    : resolved.record.physics.muzzle_velocity_fps;
  // Adds just the change the fit made. With 2700 given, 2730 after the powder temperature and 2745
  // trued, the option becomes 2715; writing 2745 would count the powder's 30 twice in the next
  // run.
  const double velocity = given_velocity + (result.velocity_fps - fired.muzzle_velocity_fps);
  for (const KeySpec& entry : key_specs()) {
    const Key key = entry.key;
    // Both are appended after the loop from the result, whether fitted or not, so they appear
    // once.
    if (key == Key::velocity || key == Key::bc) continue;
    // The new curve takes the place of the load's drag options and BC bands; leaving one in would
    // give the next run two sources of drag.
    if (new_curve && (key == Key::drag || key == Key::drag_file || key == Key::drag_curve ||
                      key == Key::bc_steps || key == Key::bc_points))
      continue;
    // A flag is "yes" in a cases file; on a command line it stands alone.
    if (load[key])
      out.emplace_back(entry.name, entry.flag && load[key]->text.empty() ? "yes" : load[key]->text);
  }
  if (new_curve) out.emplace_back("drag-curve", *curve);
  out.emplace_back("velocity", shortest(velocity));
  out.emplace_back("bc", shortest(result.bc));
  return out;
}

// Replaces the file's content. The old content is gone as soon as the open succeeds, so a failed
// write can leave a partial file behind.
void write_or_throw(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const bool written = fd >= 0 && write_fully(fd, text.data(), text.size());
  // Saved before close, which may overwrite errno.
  const int error = errno;
  const bool closed = fd >= 0 && ::close(fd) == 0;
  // Close is checked too, since some file systems report a failed write only there. The message
  // takes close's errno when the write succeeded, else the saved one.
  if (!written || !closed)
    throw Error(ErrorCode::device_io, Place::none,
                "cannot write '" + path + "': " + std::strerror(written ? errno : error));
}

// Builds the text without printing it, so that run_truing can send stdout in one piece after the
// files are written.
std::string report(const std::string& source, const std::vector<Observation>& observations,
                   RangeUnit unit, const TruingResult& result, double bc0) {
  std::string out = "Trued to " + std::to_string(observations.size()) + " observation" +
                    (observations.size() == 1 ? "" : "s") + " of '" + source + "' (" +
                    std::to_string(result.iterations) + " iterations, " +
                    std::to_string(result.evaluations) + " trajectories)\n\n";
  out += "  parameter              start        fitted   std. error\n";
  for (const FittedValue& v : result.values) {
    // Velocities get two decimals; scales and factors lie near 1 and need five to show a change.
    const int digits = v.name == "velocity_fps" ? 2 : 5;
    out += "  " + padded(v.name, 18, true) + padded(general(v.start, 7), 10) +
           padded(fixed(v.value, digits), 14) +
           padded(v.standard_error ? fixed(*v.standard_error, digits) : "-", 13);
    if (v.name == "bc_scale")
      out += "   (bc " + general(result.bc, 5) + ", given " + general(bc0, 5) + ")";
    out += "\n";
  }
  if (result.values.empty()) out += "  (nothing to fit)\n";
  out +=
      "\n  line     range  what          observed      before       after   (model - observed)\n";
  const std::string u = unit == RangeUnit::yards ? "yd" : "m";
  for (std::size_t i = 0; i < observations.size(); ++i) {
    const Observation& o = observations[i];
    const int digits = o.kind == ObservedKind::time ? 4 : (o.kind == ObservedKind::come_up ? 3 : 2);
    // The minus sign comes with the number, so just the plus has to be added. A model value of
    // 10.2 against 10.0 observed prints as +0.200 for a come-up.
    const auto signed_text = [&](double x) { return (x >= 0 ? "+" : "") + fixed(x, digits); };
    out += padded(std::to_string(o.line), 6) + padded(general(o.range, 7) + u, 10) + "  " +
           padded(std::string(kind_name(o.kind)), 9, true) +
           padded(fixed(o.value, digits) + " " + std::string(kind_unit(o.kind)), 13) +
           padded(signed_text(result.before[i] - o.value), 12) +
           padded(signed_text(result.after[i] - o.value), 12) + "\n";
  }
  out += "\n  weighted RMS residual: " + fixed(result.rms_before, 3) + " before, " +
         fixed(result.rms_after, 3) + " after" +
         (result.sd_given ? "" : " (standard errors scaled by the residuals' own spread)") + "\n";
  return out;
}

}  // namespace

int run_truing(const CaseTexts& load, const TruingOptions& options) {
  StderrDiagnostics diagnostics;
  try {
    const FitRequest asked = fit_request(options);
    const std::optional<double> click = click_moa(options);
    auto resolved_or = resolve(load);
    if (auto* error = std::get_if<UsageError>(&resolved_or)) throw Usage{usage_message(*error, "")};
    ResolvedCase resolved = std::get<ResolvedCase>(resolved_or);
    DragLibrary library(drag_search_path(std::getenv("KOVALT_TABLES"), shipped_tables_dir()));
    auto table_or = case_table(resolved, load, library);
    if (auto* error = std::get_if<UsageError>(&table_or)) throw Usage{usage_message(*error, "")};
    const CaseTable table = std::get<CaseTable>(table_or);
    if (auto error = check_with_table(resolved, load, *table.table))
      throw Usage{usage_message(*error, "")};
    // BC bands count as a new curve even without drag factors, because the trued options then
    // carry a curve file in place of the bands.
    const bool new_curve = !asked.knots.empty() || resolved.bc_bands.has_value();
    if (options.write_load && new_curve && !options.write_drag_curve)
      throw Usage{
          "--write-load: the trued load flies a new drag curve; give --write-drag-curve too"};

    const std::string text = read_all(options.observations);
    const std::string source = options.observations == "-" ? "stdin" : options.observations;
    auto parsed = parse_observations(text, resolved.record.physics.unit, click);
    if (auto* fault = std::get_if<ObservationFault>(&parsed)) throw Usage{fault->message(source)};
    const std::vector<Observation> observations = std::get<std::vector<Observation>>(parsed);

    // Applied to a copy: trued_options needs the case as given, or the next run would apply the
    // same conditions to values that already hold them.
    ResolvedCase worked = resolved;
    apply_field_conditions(worked);
    apply_powder_temperature(worked);
    const TrajectoryInputs& in = worked.record.physics;
    if (const auto fault = check_inputs(in, *table.table))
      error_stop(ErrorCode::illegal_argument, Place::case_inputs, fault->message());

    FitRequest request = asked;
    // Has to follow check_inputs, since default_knots flies the load to find its lowest Mach
    // number.
    if (request.knots.size() == 1 && request.knots[0] == 0)
      request.knots = default_knots(in, *table.table, observations);
    const TruingResult result = true_load(in, *table.table, observations, request);
    for (const std::string& warning : result.warnings)
      diagnostics.line("true: warning: " + warning);

    std::string out =
        report(source, observations, in.unit, result, in.ballistic_coefficient_lb_in2);
    // Written before the load file, which names it: if this write fails, the throw keeps a load
    // pointing to a missing curve from being written.
    if (options.write_drag_curve)
      write_or_throw(*options.write_drag_curve, format_drag_curve(result.curve));
    const auto trued = trued_options(load, resolved, in, result,
                                     new_curve ? options.write_drag_curve : std::nullopt);
    out += "\nThe trued load:\n  rangecard";
    for (const auto& [name, value] : trued) {
      const std::optional<Key> key = key_named(name);
      out += " --" + name;
      // The load file needs "yes" for a flag, but on a command line the option's name alone sets
      // it.
      if (!(key && spec_of(*key).flag && value == "yes")) out += " " + shell_word(value);
    }
    out += "\n";
    if (new_curve && !options.write_drag_curve)
      out +=
          "  (its drag curve is new: --write-drag-curve FILE writes it, to give as --drag-curve)\n";
    // One header line and one row, built in the same loop so that names and values stay in step.
    if (options.write_load) {
      std::string header;
      std::string row;
      for (const auto& [name, value] : trued) {
        header += (header.empty() ? "" : ",") + name;
        row += (row.empty() ? "" : ",") + csv_field(value);
      }
      write_or_throw(*options.write_load, header + "\n" + row + "\n");
    }
    // Comes last, so a closed pipe costs the report but not the files, which are already written.
    if (!write_fully(1, out.data(), out.size())) {
      diagnostics.line(std::string("cannot write to standard output: ") + std::strerror(errno));
      return EXIT_FAILED;
    }
    return EXIT_OK;
  } catch (const Usage& usage) {
    diagnostics.line(usage.message);
    return EXIT_USAGE;
  } catch (const Error& error) {
    diagnostics.line("true: Error " + std::to_string(error.number()) + " at " +
                     std::to_string(error.place_number()) + ": " + error.detail);
    return EXIT_FAILED;
  }
}

}  // namespace kv::rangecard
