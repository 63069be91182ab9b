#include "rangecard/picture_case.hpp"

#include <algorithm>
#include <cmath>

#include "ballistics/sight_view.hpp"
#include "kovalt/error.hpp"

namespace kv::rangecard {

namespace {

// The pixel of each value at a scale; none without one.
std::vector<long> pixels_at(const std::optional<LinearScale>& scale, std::span<const Point> points,
                            double Point::*axis) {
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
  std::vector<Point> scaled;
  scaled.reserve(points.size());
  for (const Point& p : points)
    scaled.push_back({p.x * sx, p.y * sy});
  const std::vector<long> dot_x = pixels_at(rule.exact_x, points, &Point::x);
  const std::vector<long> dot_y = pixels_at(rule.exact_y, points, &Point::y);
  // Off by more than the tolerance, or on another pixel at the exact scale.
  const auto off = [&](std::size_t i, Point back, double by) {
    if (by > rule.lay_back_tolerance) return true;
    if (rule.exact_x && back.x != points[i].x && std::lround((*rule.exact_x)(back.x)) != dot_x[i])
      return true;
    return rule.exact_y && back.y != points[i].y &&
           std::lround((*rule.exact_y)(back.y)) != dot_y[i];
  };
  std::vector<bool> keep(points.size(), false);
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  std::size_t before = 0;
  for (const std::size_t i : thin_indexes(scaled, rule.vertex_tolerance)) {
    keep[i] = true;
    if (i > 0) stack.emplace_back(before, i);
    before = i;
  }
  // The state laid back worst, of those that are off.
  return split_spans(std::move(keep), std::move(stack), [&](std::size_t first, std::size_t last) {
    double worst = -1;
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

std::string load_label(const CaseReport& r) {
  return r.record.projectile_id + " \xE2\x80\x94 " + r.record.drag_type + ", " +
         short_fixed(r.record.physics.muzzle_velocity_fps, 1) + " ft/s, BC " +
         short_fixed(r.record.physics.ballistic_coefficient_lb_in2, 4);
}

SightPoints sight_points(const CaseReport& report) {
  SightPoints points;
  points.height.reserve(report.states.size());
  points.deflection.reserve(report.states.size());
  const auto add = [&](const TrajectoryRow& seen) {
    // What cannot be drawn is left out here, so that no picture meets it.
    if (!std::isfinite(seen.range_yd_or_m)) return;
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
  if (points.height.empty() && points.deflection.empty()) {
    for (const TrajectoryRow& row : report.rows)
      add(row);
  }
  return points;
}

SightCurve::SightCurve(std::vector<Point> points) : SightCurve(points, ThinRule{}) {}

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
  if (!(sx > 0) || !std::isfinite(sx) || !std::isfinite(sy) || points.size() <= 2) {
    for (std::size_t i = 0; i < points.size(); ++i)
      kept.push_back(i);
  } else {
    kept = kept_states(points, rule, sx, sy);
  }
  vertices_.reserve(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    vertices_.push_back({points[kept[k]], k == 0 ? 0 : kept[k] - kept[k - 1]});
  }
}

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
  return "";
}

}  // namespace kv::rangecard
