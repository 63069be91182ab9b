// The marks along a trajectory, the point-blank range and the danger space: each found between
// two states of a run, as the sight sees them.

#include "kovalt/marks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "ballistics/rows.hpp"
#include "ballistics/sight_view.hpp"
#include "ballistics/trajectory_internal.hpp"
#include "kovalt/error.hpp"
#include "kovalt/input_check.hpp"
#include "kovalt/standard_atmosphere.hpp"
#include "kovalt/units.hpp"

namespace kv {

namespace {

using detail::SightView;

constexpr std::size_t MARK_KINDS = 7;

// The fraction of the way from a to b where a value going from va to vb reaches `level`.
double crossing(double va, double vb, double level) {
  return (level - va) / (vb - va);
}

// A state as the sight sees it.
struct Seen {
  FlightState state;
  double distance = 0;  // along the line of sight
  double height_in = 0;
};

Seen seen(const SightView& view, const FlightState& state) {
  return {state, view.distance(state), view.row(state).height_in};
}

// Thrown by a scan's observer once it has what it needs, and caught where the run started.
struct ScanDone {};

// The vertex of the parabola through three points (x, y), for the apex between them: its x,
// kept within the first and the last, and its y.
std::pair<double, double> vertex(double x0, double y0, double x1, double y1, double x2, double y2) {
  const double a = (x1 - x0) * (y1 - y2);
  const double b = (x1 - x2) * (y1 - y0);
  const double d = 2 * (a - b);
  if (d == 0) return {x1, y1};
  const double x = std::clamp(x1 - ((x1 - x0) * a - (x1 - x2) * b) / d, x0, x2);
  // The y of the parabola at x, through Lagrange's form.
  const double l0 = (x - x1) * (x - x2) / ((x0 - x1) * (x0 - x2));
  const double l1 = (x - x0) * (x - x2) / ((x1 - x0) * (x1 - x2));
  const double l2 = (x - x0) * (x - x1) / ((x2 - x0) * (x2 - x1));
  return {x, y0 * l0 + y1 * l1 + y2 * l2};
}

// The case as a scan fires it: at `elevation` without a search, to the farthest range, with
// no rows to speak of; the states are what the scan reads.
TrajectoryInputs scan_case(const TrajectoryInputs& in) {
  TrajectoryInputs shot = in;
  shot.max_range_yd_or_m = MAX_RANGE;
  shot.print_interval_yd_or_m = MAX_RANGE;
  return shot;
}

// Runs `shot` (checked) into `observer` until the observer throws ScanDone; true when the stop
// flag ended it instead.
bool scan(const TrajectoryInputs& shot, const DragTable& table, TrajectoryObserver& observer,
          const std::atomic<bool>* stop) {
  try {
    return detail::compute_trajectory_in(shot, coefficients_of(shot.atmosphere), table, observer,
                                         {.checked = true, .stop = stop})
        .stopped;
  } catch (const ScanDone&) {
    return false;
  }
}

[[noreturn]] void refuse(const std::string& message) {
  error_stop(ErrorCode::illegal_argument, Place::case_inputs, message);
}

void check_case(const TrajectoryInputs& in, const DragTable& table) {
  if (const std::optional<InputFault> fault = check_inputs(in, table)) refuse(fault->message());
}

}  // namespace

std::string_view mark_name(MarkKind kind) {
  switch (kind) {
    case MarkKind::zero_up:
      return "zero_up";
    case MarkKind::apex:
      return "apex";
    case MarkKind::zero_down:
      return "zero_down";
    case MarkKind::mach_1_2:
      return "mach_1_2";
    case MarkKind::mach_1:
      return "mach_1";
    case MarkKind::mach_0_9:
      return "mach_0_9";
    case MarkKind::energy_floor:
      return "energy_floor";
  }
  return "?";
}

// The last three states seen, and the marks found.
struct MarkFinder::Finder {
  Finder(const TrajectoryInputs& inputs, const MarkRequest& request)
      : in(inputs), view(inputs), request(request), air(coefficients_of(inputs.atmosphere)) {
    if (request.weight_gr > 0)
      slugs = request.weight_gr / GRAINS_PER_POUND / GRAVITY;  // as the energy columns are
  }

  struct Point {
    Seen at;
    double mach = 0;
    double energy_ftlb = 0;
  };

  Point point(const FlightState& state) const {
    Point p{seen(view, state)};
    const WindZone wind = detail::wind_at_range(in, state.range_yd_or_m);
    const double ax = state.vx_fps - wind.range_wind_mph * 22 / 15;
    const double ay = state.vy_fps - wind.vertical_wind_mph * 22 / 15;
    const double az = state.vz_fps - wind.cross_wind_mph * 22 / 15;
    const AirAtHeight here = atmosphere_at(air, in.temperature_f, state.y_ft);
    p.mach = std::sqrt(ax * ax + ay * ay + az * az) / here.sound_speed_fps;
    const double v2 =
        state.vx_fps * state.vx_fps + state.vy_fps * state.vy_fps + state.vz_fps * state.vz_fps;
    p.energy_ftlb = slugs * v2 / 2;
    return p;
  }

  void add(MarkKind kind, const Point& a, const Point& b, double u) {
    auto& done = found[static_cast<std::size_t>(kind)];
    if (done) return;
    done = true;
    Mark mark{kind, view.row(detail::state_between(a.at.state, b.at.state, u)),
              a.mach + (b.mach - a.mach) * u};
    marks.push_back(mark);
  }

  void offer(const FlightState& state) {
    const Point p = point(state);
    if (count >= 1) {
      const Point& a = last[1];
      if (a.at.height_in < 0 && p.at.height_in >= 0)
        add(MarkKind::zero_up, a, p, crossing(a.at.height_in, p.at.height_in, 0));
      if (a.at.height_in > 0 && p.at.height_in <= 0)
        add(MarkKind::zero_down, a, p, crossing(a.at.height_in, p.at.height_in, 0));
      const std::pair<MarkKind, double> speeds[] = {
          {MarkKind::mach_1_2, 1.2}, {MarkKind::mach_1, 1.0}, {MarkKind::mach_0_9, 0.9}};
      for (const auto& [kind, level] : speeds) {
        if (a.mach >= level && p.mach < level) add(kind, a, p, crossing(a.mach, p.mach, level));
      }
      const double floor = request.energy_floor_ftlb;
      if (slugs > 0 && floor > 0 && a.energy_ftlb >= floor && p.energy_ftlb < floor)
        add(MarkKind::energy_floor, a, p, crossing(a.energy_ftlb, p.energy_ftlb, floor));
    }
    if (count >= 2) {
      const Point& a = last[0];
      const Point& b = last[1];
      if (b.at.height_in >= a.at.height_in && p.at.height_in < b.at.height_in) {
        const auto [x, y] = vertex(a.at.distance, a.at.height_in, b.at.distance, b.at.height_in,
                                   p.at.distance, p.at.height_in);
        const bool first_half = x <= b.at.distance;
        const Point& from = first_half ? a : b;
        const Point& to = first_half ? b : p;
        const double span = to.at.distance - from.at.distance;
        const double u = span > 0 ? (x - from.at.distance) / span : 0;
        if (!found[static_cast<std::size_t>(MarkKind::apex)]) {
          add(MarkKind::apex, from, to, u);
          marks.back().row.height_in = y;
        }
      }
    }
    last[0] = last[1];
    last[1] = p;
    ++count;
  }

  TrajectoryInputs in;
  SightView view;
  MarkRequest request;
  AtmosphereCoefficients air;
  double slugs = 0;
  std::array<Point, 2> last{};
  int count = 0;
  std::array<bool, MARK_KINDS> found{};
  std::vector<Mark> marks;
};

MarkFinder::MarkFinder(const TrajectoryInputs& inputs, const MarkRequest& request,
                       TrajectoryObserver& next)
    : finder_(std::make_unique<Finder>(inputs, request)), next_(next) {}

MarkFinder::~MarkFinder() = default;

void MarkFinder::final_run(double elevation) {
  next_.final_run(elevation);
}

void MarkFinder::row(const TrajectoryRow& row) {
  next_.row(row);
}

void MarkFinder::state(const FlightState& state) {
  finder_->offer(state);
  next_.state(state);
}

std::vector<Mark> MarkFinder::marks() const {
  std::vector<Mark> sorted = finder_->marks;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Mark& a, const Mark& b) {
    return a.row.range_yd_or_m < b.row.range_yd_or_m;
  });
  return sorted;
}

bool MarkFinder::went_subsonic() const {
  return finder_->found[static_cast<std::size_t>(MarkKind::mach_1)];
}

namespace {

// The highest point of a run above the line of sight: the vertex around the first state that
// is lower than the one before, or the muzzle when the path only falls.
class ApexScan : public TrajectoryObserver {
 public:
  explicit ApexScan(const SightView& view) : view_(view) {}
  void state(const FlightState& state) override {
    const Seen now = seen(view_, state);
    if (count_ == 0) {
      apex_ = {now.distance, now.height_in};
    } else if (now.height_in < last_[1].height_in) {
      if (count_ >= 2) {
        apex_ = vertex(last_[0].distance, last_[0].height_in, last_[1].distance, last_[1].height_in,
                       now.distance, now.height_in);
      } else {
        apex_ = {last_[1].distance, last_[1].height_in};
      }
      throw ScanDone{};
    } else {
      apex_ = {now.distance, now.height_in};
    }
    last_[0] = last_[1];
    last_[1] = now;
    ++count_;
  }
  std::pair<double, double> apex() const { return apex_; }

 private:
  const SightView& view_;
  std::array<Seen, 2> last_{};
  int count_ = 0;
  std::pair<double, double> apex_{};
};

// The limits of the point-blank zone along a run whose apex is at vital/2.
class ZoneScan : public TrajectoryObserver {
 public:
  ZoneScan(const SightView& view, double half) : view_(view), half_(half) {}
  void state(const FlightState& state) override {
    const Seen now = seen(view_, state);
    if (count_++ == 0) {
      if (now.height_in >= -half_) near = 0;
      if (now.height_in >= 0) near_zero = 0;
    } else {
      const double a = last_.height_in;
      const double b = now.height_in;
      const auto at = [&](double level) {
        return last_.distance + (now.distance - last_.distance) * crossing(a, b, level);
      };
      if (!near && a < -half_ && b >= -half_) near = at(-half_);
      if (!near_zero && a < 0 && b >= 0) near_zero = at(0);
      if (!zero && a > 0 && b <= 0) zero = at(0);
      if (a >= -half_ && b < -half_) {
        far = at(-half_);
        throw ScanDone{};
      }
    }
    last_ = now;
  }
  std::optional<double> near, near_zero, zero, far;

 private:
  const SightView& view_;
  double half_;
  Seen last_{};
  int count_ = 0;
};

// The heights of a run up to the far end of the danger space, beyond `at`.
class DangerScan : public TrajectoryObserver {
 public:
  DangerScan(const SightView& view, double at, double half) : view_(view), at_(at), half_(half) {}
  void state(const FlightState& state) override {
    const Seen now = seen(view_, state);
    if (!height_at_) {
      points_.emplace_back(now.distance, now.height_in);
      if (now.distance >= at_ && points_.size() >= 2) {
        const auto [d0, h0] = points_[points_.size() - 2];
        height_at_ = h0 + (now.height_in - h0) * (at_ - d0) / (now.distance - d0);
        find_near();
      }
    }
    if (height_at_) {
      const double off = offset(now.distance, now.height_in);
      if (seen_after_ && std::fabs(off) > half_) {
        far = last_distance_ + (now.distance - last_distance_) *
                                   crossing(last_offset_, off, off > 0 ? half_ : -half_);
        throw ScanDone{};
      }
      seen_after_ = true;
      last_distance_ = now.distance;
      last_offset_ = off;
    }
  }
  double height_at() const { return height_at_.value_or(0); }
  double near = 0;
  std::optional<double> far;

 private:
  // The path above the centre of the target, as high as the path at `at` wherever it stands.
  double offset(double, double height) const { return height - *height_at_; }
  // Back from `at`, the first point outside the band, and the crossing into it after that.
  void find_near() {
    for (std::size_t k = points_.size() - 1; k-- > 0;) {
      const auto [d0, h0] = points_[k];
      const double off0 = offset(d0, h0);
      if (std::fabs(off0) > half_) {
        const auto [d1, h1] = points_[k + 1];
        const double off1 = offset(d1, h1);
        near = d0 + (d1 - d0) * crossing(off0, off1, off0 > 0 ? half_ : -half_);
        break;
      }
    }
    points_.clear();
    points_.shrink_to_fit();
  }

  const SightView& view_;
  double at_;
  double half_;
  std::vector<std::pair<double, double>> points_;
  std::optional<double> height_at_;
  bool seen_after_ = false;
  double last_distance_ = 0;
  double last_offset_ = 0;
};

}  // namespace

PointBlank point_blank_range(const TrajectoryInputs& inputs, const DragTable& table,
                             double vital_in, const std::atomic<bool>* stop) {
  if (!(vital_in > 0) || !std::isfinite(vital_in))
    refuse("vital zone " + detail::number_text(vital_in) + " in: must be above 0");
  TrajectoryInputs shot = scan_case(inputs);
  shot.match_range_yd_or_m = 0;
  shot.elevation_moa = 0;
  shot.zero = {};
  check_case(shot, table);
  const double half = vital_in / 2;
  const SightView view(shot);
  PointBlank out;
  out.vital_in = vital_in;

  // The apex above half the zone, as the elevation raises it.
  const auto excess = [&](double elevation,
                          std::pair<double, double>* apex) -> std::optional<double> {
    shot.elevation_moa = elevation;
    ApexScan scanner(view);
    if (scan(shot, table, scanner, stop)) return std::nullopt;
    if (apex) *apex = scanner.apex();
    return scanner.apex().second - half;
  };
  const auto forward = [&](double elevation) {
    return detail::points_forward(elevation, shot.look_angle_deg);
  };

  double low = 0;
  std::optional<double> f_low = excess(low, nullptr);
  if (!f_low) return {.stopped = true};
  if (*f_low >= 0)
    refuse("vital zone " + detail::number_text(vital_in) +
           " in: the muzzle is above its top, so no path stays within it");
  double high = 1;
  std::optional<double> f_high;
  for (;;) {
    if (!forward(high))
      error_stop(ErrorCode::illegal_argument, Place::secant,
                 "no elevation below 90 degrees lifts the path to half the vital zone of " +
                     detail::number_text(vital_in) +
                     " in. Give the bullet more velocity, or take a smaller vital zone.");
    f_high = excess(high, nullptr);
    if (!f_high) return {.stopped = true};
    if (*f_high >= 0) break;
    low = high;
    f_low = f_high;
    high *= 2;
  }
  // The Illinois form of false position: the apex height is smooth and rises with the
  // elevation, so it converges in a few runs.
  double elevation = high;
  double f = *f_high;
  int side = 0;
  double fl = *f_low;
  double fh = *f_high;
  for (int pass = 0; pass < 200 && std::fabs(f) > 1e-9 && high - low > 1e-12; ++pass) {
    elevation = (low * fh - high * fl) / (fh - fl);
    if (!(elevation > low && elevation < high)) elevation = (low + high) / 2;
    const std::optional<double> fe = excess(elevation, nullptr);
    if (!fe) return {.stopped = true};
    f = *fe;
    if (f > 0) {
      high = elevation;
      fh = f;
      if (side == 1) fl /= 2;
      side = 1;
    } else {
      low = elevation;
      fl = f;
      if (side == -1) fh /= 2;
      side = -1;
    }
  }
  std::pair<double, double> apex;
  if (!excess(elevation, &apex)) return {.stopped = true};
  out.elevation_moa = elevation;
  out.apex_yd_or_m = apex.first;
  out.max_height_in = apex.second;

  shot.elevation_moa = elevation;
  ZoneScan zone(view, half);
  if (scan(shot, table, zone, stop)) return {.stopped = true};
  out.near_yd_or_m = zone.near.value_or(0);
  out.near_zero_yd_or_m = zone.near_zero.value_or(0);
  out.zero_yd_or_m = zone.zero.value_or(0);
  out.far_yd_or_m = zone.far.value_or(MAX_RANGE);
  return out;
}

DangerSpace danger_space(const TrajectoryInputs& inputs, const DragTable& table,
                         double target_height_in, double at_yd_or_m,
                         const std::atomic<bool>* stop) {
  if (!(target_height_in > 0) || !std::isfinite(target_height_in))
    refuse("target height " + detail::number_text(target_height_in) + " in: must be above 0");
  if (!(at_yd_or_m > 0 && at_yd_or_m <= MAX_RANGE))
    refuse("danger space at " + detail::number_text(at_yd_or_m) +
           ": must be above 0 and at most 100000 range units");
  const TrajectoryInputs shot = scan_case(inputs);
  check_case(shot, table);
  const SightView view(shot);
  DangerScan scanner(view, at_yd_or_m, target_height_in / 2);
  DangerSpace out;
  if (scan(shot, table, scanner, stop)) return {.stopped = true};
  out.target_height_in = target_height_in;
  out.at_yd_or_m = at_yd_or_m;
  out.height_at_in = scanner.height_at();
  out.near_yd_or_m = scanner.near;
  out.far_yd_or_m = scanner.far.value_or(MAX_RANGE);
  return out;
}

}  // namespace kv
