#pragma once
// How far a point lies from a drawn line: the tests of the thinning and of the chart's curves
// hold every computed state within a tolerance of what is drawn.

#include <cmath>
#include <vector>

#include "rangecard/chart_scale.hpp"

namespace kv::rangecard::testing {

// The distance from `p` to the nearest segment of `line`; infinity for fewer than two points.
inline double distance_to_polyline(Point p, const std::vector<Point>& line) {
  double best = INFINITY;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const Point a = line[i], b = line[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
    t = std::fmax(0, std::fmin(1, t));
    best = std::fmin(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return best;
}

}  // namespace kv::rangecard::testing
