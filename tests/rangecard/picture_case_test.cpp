#include "rangecard/picture_case.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rangecard/computed_case.hpp"
#include "rangecard/pictures.hpp"

namespace kv::rangecard {
namespace {

using testing::computed_case;

// Loads whose curves bend in different ways: level and zeroed, uphill with cant and spin (the
// states no longer a whole range unit apart), steep and long, and short with few states.
std::vector<CaseReport> assorted() {
  TrajectoryInputs field = start_up_case();
  field.look_angle_deg = 25;
  field.cant_deg = 5;
  field.spin = {10, 0.308, 1.2, 168};
  field.max_range_yd_or_m = 800;
  TrajectoryInputs steep;
  steep.elevation_moa = 300;
  steep.max_range_yd_or_m = 1500;
  TrajectoryInputs windy = start_up_case();
  windy.unit = RangeUnit::meters;
  windy.max_range_yd_or_m = 1200;
  windy.cross_wind_mph = -17;
  TrajectoryInputs short_range = start_up_case();
  short_range.max_range_yd_or_m = 7;
  short_range.print_interval_yd_or_m = 1;
  return {computed_case(start_up_case()), computed_case(field), computed_case(steep),
          computed_case(windy), computed_case(short_range)};
}

ThinRule rule(double vertex_tolerance, double lay_back_tolerance) {
  ThinRule r;
  r.x_pixels = 800;
  r.y_pixels = 500;
  r.vertex_tolerance = vertex_tolerance;
  r.lay_back_tolerance = lay_back_tolerance;
  return r;
}

std::vector<Point> to_pixels(const std::vector<Point>& points, LinearScale x, LinearScale y) {
  std::vector<Point> pixels;
  for (const Point& p : points)
    pixels.push_back({x(p.x), y(p.y)});
  return pixels;
}

// At any scale a picture could give the curve (its axes at least as long as the curve's extent,
// with no more pixels than the rule's), thinning the vertices keeps exactly what thinning every
// state keeps.
TEST(SightCurve, VerticesThinAsEveryStateWouldAtAnyScale) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const CaseReport& load : assorted()) {
    const SightPoints points = sight_points(load);
    for (const std::vector<Point>* states : {&points.height, &points.deflection}) {
      const SightCurve curve(*states, rule(0.1, INFINITY));
      const std::vector<Point> vertices = curve.vertices();
      const double lo = std::min(curve.y_min, 0.0), hi = std::max(curve.y_max, 0.0);
      for (int trial = 0; trial < 200; ++trial) {
        // Longer axes than the curve, down to a tenth of its pixels, on a panel of any offset.
        const double widen = 1 + 9 * unit(random) * unit(random);
        const double x_px = 800 * (0.1 + 0.9 * unit(random));
        const double y_px = 500 * (0.1 + 0.9 * unit(random));
        const double left = 64 * unit(random), top = 60 * unit(random);
        const LinearScale x{0, curve.x_max * widen, left, left + x_px};
        const double extra = (hi - lo) * (widen - 1);
        const LinearScale y{lo - extra * unit(random), hi + extra, top + y_px, top};
        ASSERT_EQ(thin(to_pixels(*states, x, y), 0.2), thin(to_pixels(vertices, x, y), 0.2))
            << load.record.physics.look_angle_deg << " trial " << trial;
      }
    }
  }
}

TEST(SightCurve, StatesComeBackWithinTheToleranceAtTheLargestScale) {
  for (const CaseReport& load : assorted()) {
    const std::vector<Point> states = sight_points(load).height;
    const SightCurve curve(states, rule(0.1, 0.01));
    const std::vector<Point> back = curve.states();
    ASSERT_EQ(back.size(), states.size());
    const double sx = 800 / curve.x_max;
    const double sy = 500 / (std::max(curve.y_max, 0.0) - std::min(curve.y_min, 0.0));
    const bool level = load.record.physics.look_angle_deg == 0;
    for (std::size_t i = 0; i < states.size(); ++i) {
      // A level shot steps a whole yard: its ranges come back to the bit.
      if (level) {
        ASSERT_EQ(back[i].x, states[i].x) << i;
      }
      EXPECT_LE(std::fabs(back[i].x - states[i].x) * sx, 0.01) << i;
      EXPECT_LE(std::fabs(back[i].y - states[i].y) * sy, 0.01) << i;
    }
    EXPECT_EQ(curve.x_max, std::max_element(states.begin(), states.end(), [](Point a, Point b) {
                             return a.x < b.x;
                           })->x);
  }
}

// What a picture keeps is set by its pixels, not by the states: three times the states over
// the same chart keep about as many vertices.
TEST(SightCurve, VerticesDoNotGrowWithTheStates) {
  TrajectoryInputs in = start_up_case();
  in.max_range_yd_or_m = 1000;
  const CaseReport load = computed_case(in);
  in.max_range_yd_or_m = 3000;
  const CaseReport far = computed_case(in);
  ASSERT_GT(far.states.size(), 2.9 * load.states.size());
  for (const bool plot : {false, true}) {
    const PictureCase near_kept =
        plot ? plot_case(CaseReport(load), false) : svg_case(CaseReport(load), {});
    const PictureCase far_kept =
        plot ? plot_case(CaseReport(far), false) : svg_case(CaseReport(far), {});
    EXPECT_TRUE(near_kept.report.states.empty() && far_kept.report.states.empty());
    EXPECT_LT(far_kept.height.vertex_count(), 1.5 * near_kept.height.vertex_count()) << plot;
    EXPECT_LT(far_kept.height.vertex_count(), far.states.size() / 3) << plot;
  }
}

// Every state kept, the picture is the one drawn through every state; the pictures as they are
// kept must be the same to the byte.
std::vector<PictureCase> every_state(const std::vector<CaseReport>& loads) {
  std::vector<PictureCase> whole;
  for (const CaseReport& load : loads) {
    SightPoints points = sight_points(load);
    whole.push_back(picture_case(CaseReport(load), SightCurve(std::move(points.height)),
                                 SightCurve(std::move(points.deflection))));
  }
  return whole;
}

TEST(PictureCase, ChartsAndPlotsAsFromEveryState) {
  const std::vector<CaseReport> loads = assorted();
  std::vector<std::vector<CaseReport>> runs;
  for (const CaseReport& load : loads)
    runs.push_back({load});
  runs.push_back(loads);
  for (const auto& run : runs) {
    const std::vector<PictureCase> whole = every_state(run);
    EXPECT_EQ(svg_chart(run, {}), svg_chart(whole, {}));
    EXPECT_EQ(svg_chart(run, {1600, 900}), svg_chart(whole, {1600, 900}));
    for (const bool ascii : {false, true})
      EXPECT_EQ(terminal_plot(run, ascii), terminal_plot(whole, ascii)) << ascii;
  }
}

}  // namespace
}  // namespace kv::rangecard
