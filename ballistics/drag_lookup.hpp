#pragma once
// Not installed: the drag lookup of the integrator, inline so that the step from one state to
// the next keeps it in line. It lives here and not in the public header because its arithmetic
// is fixed to the bit only under this build's flags (no fused multiply-add), which never reach
// the compiler of a program that includes an installed header.

#include <cmath>

#include "kovalt/drag_table.hpp"

namespace kv::detail {

struct DragLookup {
  // The segment of the linear search for an ordered table, from `hint` on. For Mach numbers
  // that increase strictly it is the i with mach[i] <= m (or i = 0) and m < mach[i+1] (or i
  // the last): walk down until the first holds, then up until the second does. A NaN walks
  // down to 0, where the linear search stops.
  static int segment_near(const DragTable& t, double m, int hint) {
    const int last_segment = t.count_ - 2;
    int i = hint < 0 ? 0 : (hint > last_segment ? last_segment : hint);
    while (i > 0 && !(t.pairs_[i].mach <= m))
      --i;
    while (i < last_segment && t.pairs_[i + 1].mach <= m)
      ++i;
    return i;
  }

  static double interpolate(const DragTable& t, int i, double m) {
    const double slope = t.slope_[i];
    if (!std::isfinite(slope)) [[unlikely]]
      t.fail_lookup(i);
    const DragPair& lower = t.pairs_[i];
    return lower.cd + (m - lower.mach) * slope;
  }

  static double drag_coefficient(const DragTable& t, double m, int& segment) {
    if (t.count_ < 2 || !t.increasing_) [[unlikely]] {
      if (t.count_ < 2) t.fail_lookup(-1);
      segment = t.segment_of(m);
    } else {
      segment = segment_near(t, m, segment);
    }
    return interpolate(t, segment, m);
  }

  // For the batch engine's lanes, which keep each lane's segment and interpolate in it while
  // the Mach number stays inside (on a table of two pairs or more whose Mach numbers increase
  // strictly): the segment for m from `segment` on, the bounds of the Mach numbers it is the
  // segment for (infinite at the ends), and what interpolate reads. False where interpolate
  // would fail.
  struct Segment {
    double lower;  // the segment serves lower <= m < upper
    double upper;
    double mach;
    double cd;
    double slope;
  };
  static bool lane_segment(const DragTable& t, double m, int& segment, Segment& out) {
    segment = segment_near(t, m, segment);
    const int last_segment = t.count_ - 2;
    const DragPair& lower = t.pairs_[segment];
    out.lower = segment == 0 ? -HUGE_VAL : lower.mach;
    out.upper = segment == last_segment ? HUGE_VAL : t.pairs_[segment + 1].mach;
    out.mach = lower.mach;
    out.cd = lower.cd;
    out.slope = t.slope_[segment];
    return std::isfinite(out.slope);
  }

  static double drag_coefficient(const DragTable& t, double m) {
    if (t.count_ < 2) t.fail_lookup(-1);
    return interpolate(t, t.segment_of(m), m);
  }
};

// CD at Mach number m, as DragTable::drag_coefficient(m) gives it, starting the search at
// `segment` (kept by the caller from one call to the next; any value is safe) and leaving there
// the segment used. Along a trajectory the Mach number changes little from step to step, so the
// search is mostly one comparison.
inline double drag_coefficient(const DragTable& table, double m, int& segment) {
  return DragLookup::drag_coefficient(table, m, segment);
}

}  // namespace kv::detail
