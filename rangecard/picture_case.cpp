/*
 * Turns a computed case into what the pictures draw: the lines of text about its load and
 * conditions, and its curves of height and deflection. States pass through sight_points(), first
 * in inches and then in the units shown, and a SightCurve thins them into vertices with step
 * counts. From those counts the states between two vertices are laid back on demand.
 * picture_case() comes last, since it empties the report of its states. The condition texts rest
 * on a shared order: conditions_of() and PLACES list the same conditions at the same positions.
 */
#include "rangecard/picture_case.hpp"

#include <algorithm>
#include <cmath>

#include "ballistics/sight_view.hpp"
#include "kovalt/error.hpp"
#include "kovalt/units.hpp"

namespace kv::rangecard {

namespace {

// The pixel of each value at a scale; none without one.
std::vector<long> pixels_at(const std::optional<LinearScale>& scale, std::span<const Point> points,
                            double Point::*axis) {
  // Stays empty without a scale, so a caller may index it only after checking that the scale is
  // there, as off() does.
  std::vector<long> pixels;
  if (!scale) return pixels;
  pixels.reserve(points.size());
  for (const Point& p : points)
    pixels.push_back(std::lround((*scale)(p.*axis)));
  return pixels;
}

// The states kept at the largest scales sx, sy: the vertices of Douglas-Peucker there, then
// between every two, the state laid back worst, until none is off.
std::vector<std::size_t> kept_states(std::span<const Point> points, const ThinRule& rule, double sx,
                                     double sy) {
  // Both axes are brought to pixels first, because the one vertex tolerance is applied to x and y
  // alike.
  std::vector<Point> scaled;
  scaled.reserve(points.size());
  for (const Point& p : points)
    scaled.push_back({p.x * sx, p.y * sy});
  const std::vector<long> dot_x = pixels_at(rule.exact_x, points, &Point::x);
  const std::vector<long> dot_y = pixels_at(rule.exact_y, points, &Point::y);
  // Off by more than the tolerance, or on another pixel at the exact scale.
  const auto off = [&](std::size_t i, Point back, double by) {
    // The deviation is in pixels: at sy = 10, a state laid back 0.03 too high is off by 0.3, which
    // fails a tolerance of 0.25. The tests after this one catch a state that lies within the
    // tolerance but rounds across a pixel's edge. A coordinate that comes back exactly needs no
    // rounding.
    if (by > rule.lay_back_tolerance) return true;
    if (rule.exact_x && back.x != points[i].x && std::lround((*rule.exact_x)(back.x)) != dot_x[i])
      return true;
    return rule.exact_y && back.y != points[i].y &&
           std::lround((*rule.exact_y)(back.y)) != dot_y[i];
  };
  std::vector<bool> keep(points.size(), false);
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  std::size_t before = 0;
  // Each vertex closes a span with the one before it, so the indexes have to come in ascending
  // order. Index 0 has nothing before it and only opens the first span.
  for (const std::size_t i : thin_indexes(scaled, rule.vertex_tolerance)) {
    keep[i] = true;
    if (i > 0) stack.emplace_back(before, i);
    before = i;
  }
  // The state laid back worst, of those that are off.
  return split_spans(std::move(keep), std::move(stack), [&](std::size_t first, std::size_t last) {
    // Below any deviation, so that the first state found off is taken however small its deviation
    // is.
    double worst = -1;
    // The index first is never a candidate, as the loop starts after it; returning it means that
    // no state between the two is off.
    std::size_t worst_at = first;
    for (std::size_t i = first + 1; i < last; ++i) {
      const Point back = laid_back(points[first], points[last], i - first, last - first);
      const double by =
          std::max(std::fabs(back.x - points[i].x) * sx, std::fabs(back.y - points[i].y) * sy);
      if (by > worst && off(i, back, by)) worst = by, worst_at = i;
    }
    return worst_at;
  });
}

}  // namespace

std::string_view unit_name(RangeUnit unit) {
  return unit == RangeUnit::yards ? "yards" : "meters";
}

std::string load_label(const CaseReport& r, const OutputUnits& units) {
  return r.record.projectile_id + " \xE2\x80\x94 " + r.record.drag_type + ", " +
         with_unit(r.record.physics.muzzle_velocity_fps, units.velocity, 1) + ", BC " +
         short_fixed(r.record.physics.ballistic_coefficient_lb_in2, 4);
}

std::string with_unit(double value, ShownUnit unit, int decimals) {
  return short_fixed(shown_value(value, unit), decimals) + " " + std::string(label(unit));
}

namespace {

constexpr std::string_view MIDDOT = " \xC2\xB7 ";

// The condition's name as its line writes it before the value, and the joint to the one
// before in its group; a new group starts after a middle dot.
struct ConditionPlace {
  std::string_view name;
  std::string_view lead;  // before the value
  bool new_group;
};
// In the order in which conditions_of() pushes its values. The two are matched by position, not by
// name, so a condition added or moved in one must be added or moved in the other.
constexpr ConditionPlace PLACES[] = {
    {"zero", "zeroed at ", true},
    {"cross wind", "cross wind ", true},
    {"range wind", "range wind ", false},
    {"sight height", "sight ", true},
    {"atmosphere", "", true},
    {"density ratio", "density ratio ", false},
    {"temperature", "", false},
};

}  // namespace

std::vector<Condition> conditions_of(const CaseReport& r, bool with_zero,
                                     const OutputUnits& units) {
  const TrajectoryInputs& in = r.record.physics;
  std::vector<Condition> out;
  std::string zero;
  // Without a zero the value stays empty but is still pushed, which keeps the later conditions at
  // their positions.
  if (with_zero && r.result.zeroing) {
    zero = short_fixed(in.match_range_yd_or_m, 2) + " " + std::string(unit_name(in.unit));
    if (in.match_height_in != 0)
      zero += " (" + with_unit(in.match_height_in, units.length, 2) + ")";
  }
  out.push_back({"zero", zero});
  out.push_back({"cross wind", with_unit(in.cross_wind_mph, units.wind, 2)});
  // A range wind of 0 is left empty and so drops out of the line, while a cross wind of 0 is still
  // written.
  out.push_back(
      {"range wind", in.range_wind_mph != 0 ? with_unit(in.range_wind_mph, units.wind, 2) : ""});
  out.push_back({"sight height", with_unit(in.sight_height_in, units.length, 2)});
  out.push_back(
      {"atmosphere", in.atmosphere == StandardAtmosphere::icao ? "ICAO" : "Army Standard Metro"});
  out.push_back({"density ratio", short_fixed(in.density_ratio, 4)});
  out.push_back({"temperature", with_unit(in.temperature_f, units.temperature, 1)});
  return out;
}

std::string conditions_text(const std::vector<Condition>& conditions) {
  std::string out;
  bool group_open = false;
  for (std::size_t k = 0; k < conditions.size() && k < std::size(PLACES); ++k) {
    const ConditionPlace& place = PLACES[k];
    // Done before the empty value is skipped, so that a missing opener still ends the group before
    // it. With the atmosphere empty, the density ratio then follows the sight height after a
    // middle dot, not after a comma as if it belonged to it.
    if (place.new_group) group_open = false;
    if (conditions[k].value.empty()) continue;
    if (!out.empty()) out += group_open ? ", " : std::string(MIDDOT);
    out += std::string(place.lead) + conditions[k].value;
    group_open = true;
  }
  return out;
}

std::string shared_conditions_text(const std::vector<std::vector<Condition>>& of_cases) {
  if (of_cases.empty()) return {};
  std::vector<Condition> shared = of_cases.front();
  std::string differing;
  for (std::size_t k = 0; k < shared.size(); ++k) {
    std::vector<std::string> values;
    for (const std::vector<Condition>& conditions : of_cases) {
      // Every case needs at least as many conditions as the first one, in the same order;
      // conditions_of() gives seven for any case.
      const std::string& value = conditions[k].value;
      if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
    }
    if (values.size() == 1) continue;
    // An emptied value is skipped by conditions_text(), so a condition that differs is not written
    // a second time among the shared ones.
    shared[k].value.clear();
    // The values stand in the order of the cases that first have them, and an empty one is spelled
    // out: a case without range wind and one with 5 mph give "range wind: none / 5 mph".
    std::string listed;
    for (const std::string& value : values)
      listed += (listed.empty() ? "" : " / ") + (value.empty() ? std::string("none") : value);
    differing += (differing.empty() ? "" : std::string(MIDDOT)) + std::string(shared[k].name) +
                 ": " + listed;
  }
  // What differs first: where a line is cut, that is what it keeps.
  const std::string same = conditions_text(shared);
  if (differing.empty()) return same;
  return same.empty() ? differing : differing + std::string(MIDDOT) + same;
}

std::string field_text(const CaseReport& r, const OutputUnits& units) {
  const TrajectoryInputs& in = r.record.physics;
  const std::string degree = "\xC2\xB0";
  std::vector<std::string> parts;
  // The direction is told by the word, so the sign is dropped: -12.5 becomes 12.5° downhill. The
  // cant keeps its sign.
  if (in.look_angle_deg != 0)
    parts.push_back("line of sight " + short_fixed(std::fabs(in.look_angle_deg), 2) + degree +
                    (in.look_angle_deg > 0 ? " uphill" : " downhill"));
  if (in.cant_deg != 0) parts.push_back("cant " + short_fixed(in.cant_deg, 2) + degree);
  // Decided by the flag and not by the values, so a latitude or azimuth of 0 is still written.
  if (in.coriolis)
    parts.push_back("Coriolis at latitude " + short_fixed(in.latitude_deg, 2) + degree +
                    ", azimuth " + short_fixed(in.azimuth_deg, 2) + degree);
  if (in.spin.twist_in != 0)
    parts.push_back("twist " + with_unit(in.spin.twist_in, units.length, 2));
  std::string out;
  for (const std::string& part : parts)
    out += (out.empty() ? "" : std::string(MIDDOT)) + part;
  return out;
}

SightPoints sight_points(const CaseReport& report) {
  SightPoints points;
  points.height.reserve(report.states.size());
  points.deflection.reserve(report.states.size());
  const auto add = [&](const TrajectoryRow& seen) {
    // What cannot be drawn is left out here, so that no picture meets it.
    if (!std::isfinite(seen.range_yd_or_m)) return;
    // Height and deflection are tested apart, so one curve can hold a state that the other lacks:
    // the same index in both need not be the same state.
    if (std::isfinite(seen.height_in))
      points.height.push_back({seen.range_yd_or_m, seen.height_in});
    if (std::isfinite(seen.deflection_in))
      points.deflection.push_back({seen.range_yd_or_m, seen.deflection_in});
  };
  const detail::SightView view(report.record.physics);
  for (const FlightState& state : report.states) {
    try {
      add(view.row(state));
    } catch (const Error&) {
      // Nothing to draw there; the rows of the table were all in range.
    }
  }
  // The rows stand in only when both curves are empty; one that has points is never mixed with
  // rows.
  if (points.height.empty() && points.deflection.empty()) {
    for (const TrajectoryRow& row : report.rows)
      add(row);
  }
  return points;
}

std::optional<double> drawn_offset(double offset_in, double range, RangeUnit range_unit,
                                   ShownUnit unit, const std::optional<Click>& click) {
  // A length does not depend on the range. An angle does, and needs the range in inches like the
  // offset: 100 yards is 100 * 3 * 12 = 3600 in.
  if (!is_angle(unit)) return shown_value(offset_in, unit);
  return offset_shown(offset_in, range * feet_per_unit(range_unit) * INCHES_PER_FOOT, unit, click);
}

SightPoints sight_points(const CaseReport& report, const OutputUnits& units) {
  SightPoints points = sight_points(report);
  const RangeUnit unit = report.record.physics.unit;
  // Stays 0 when no row lies past the muzzle; then only points at negative ranges are cut from an
  // angle curve.
  double first = 0;
  for (const TrajectoryRow& row : report.rows) {
    if (row.range_yd_or_m > 0) {
      first = row.range_yd_or_m;
      break;
    }
  }
  const auto convert = [&](std::vector<Point>& curve, ShownUnit shown) {
    // sight_points(report) already gives inches, so the curve stands as it is.
    if (shown == ShownUnit::in) return;
    std::vector<Point> out;
    out.reserve(curve.size());
    for (const Point& p : curve) {
      if (is_angle(shown) && p.x < first) continue;
      const std::optional<double> v = drawn_offset(p.y, p.x, unit, shown, units.click);
      if (v && std::isfinite(*v)) out.push_back({p.x, *v});
    }
    curve = std::move(out);
  };
  convert(points.height, units.height);
  convert(points.deflection, units.deflection);
  return points;
}

std::string_view unit_words(ShownUnit unit) {
  switch (unit) {
    case ShownUnit::in:
      return "inches";
    case ShownUnit::cm:
      return "centimetres";
    case ShownUnit::mm:
      return "millimetres";
    default:
      return label(unit);
  }
}

SightCurve::SightCurve(std::vector<Point> points) : SightCurve(points, ThinRule{}) {}

// The extremes are taken over all the points before any is thinned away, so axes built from them
// fit the dropped states too. Without points they keep their infinities.
SightCurve::SightCurve(std::span<const Point> points, const ThinRule& rule) {
  for (const Point& p : points) {
    x_max = std::max(x_max, p.x);
    y_min = std::min(y_min, p.y);
    y_max = std::max(y_max, p.y);
  }
  // The most pixels a unit can get: every axis spans at least the curve, from range 0 and
  // with the value 0. A curve all at 0 has no height to scale; one that ends at range 0 (or
  // before) could get any number of pixels, and is kept whole.
  const double span = std::max(y_max, 0.0) - std::min(y_min, 0.0);
  const double sx = x_max > 0 ? rule.x_pixels / x_max : 0;
  const double sy = span > 0 ? rule.y_pixels / span : 1;
  std::vector<std::size_t> kept;
  // A rule with x_pixels of 0, the default, gives sx = 0 and ends here with every point kept.
  // Written as a negation, the test also takes in a scale that is not a number.
  if (!(sx > 0) || !std::isfinite(sx) || !std::isfinite(sy) || points.size() <= 2) {
    for (std::size_t i = 0; i < points.size(); ++i)
      kept.push_back(i);
  } else {
    kept = kept_states(points, rule, sx, sy);
  }
  vertices_.reserve(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    // Indexes 0, 5 and 9 kept give steps 0, 5 and 4: four states are laid back before the second
    // vertex and three before the third.
    vertices_.push_back({points[kept[k]], k == 0 ? 0 : kept[k] - kept[k - 1]});
  }
}

// The curves have to be built from the states before this call, which frees them.
PictureCase picture_case(CaseReport&& report, SightCurve height, SightCurve deflection) {
  // Assigning {} would keep the room.
  std::vector<FlightState>().swap(report.states);
  return {std::move(report), std::move(height), std::move(deflection)};
}

std::vector<Point> SightCurve::vertices() const {
  std::vector<Point> out;
  out.reserve(vertices_.size());
  for (const Vertex& v : vertices_)
    out.push_back(v.at);
  return out;
}

// Gives as many points as the curve was built from: the vertices as they were, those between them
// only within the rule's tolerance.
std::vector<Point> SightCurve::states() const {
  std::vector<Point> out;
  for_each_state([&](Point p) { out.push_back(p); });
  return out;
}

std::string_view mark_title(MarkKind kind) {
  switch (kind) {
    case MarkKind::zero_up:
      return "near zero";
    case MarkKind::apex:
      return "apex";
    case MarkKind::zero_down:
      return "far zero";
    case MarkKind::mach_1_2:
      return "Mach 1.2";
    case MarkKind::mach_1:
      return "Mach 1";
    case MarkKind::mach_0_9:
      return "Mach 0.9";
    case MarkKind::energy_floor:
      return "energy floor";
  }
  // Reached only by a value outside the kinds above. As the switch has no default, a compiler can
  // warn when a new kind is not named in it.
  return "";
}

}  // namespace kv::rangecard
