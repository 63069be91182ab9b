// The marks along a trajectory, the point-blank range and the danger space: against the
// published test values quoted in the issue (a G7 shot with a 1 in sight and a 100 yd zero),
// and against their definitions, checked on the states of the runs themselves.

#include "kovalt/marks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "ballistics/sight_view.hpp"
#include "kovalt/error.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {

namespace {

struct Recorder : TrajectoryObserver {
  std::vector<TrajectoryRow> rows;
  std::vector<FlightState> states;
  std::vector<std::uint64_t> bits;
  void put(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    bits.push_back(b);
  }
  void final_run(double elevation) override { put(elevation); }
  void row(const TrajectoryRow& r) override {
    rows.push_back(r);
    for (double x : {r.range_yd_or_m, r.height_in, r.deflection_in, r.velocity_fps, r.time_s})
      put(x);
  }
  void state(const FlightState& s) override {
    states.push_back(s);
    for (double x : {s.range_yd_or_m, s.y_ft, s.z_ft, s.t_s, s.vx_fps, s.vy_fps, s.vz_fps})
      put(x);
  }
};

const DragTable& g7() {
  return standard_drag_table(DragFunction::G7);
}

// The published shot: G7, BC 0.223, 2750 ft/s, a 1 in sight, zeroed at 100 yd in the ICAO
// atmosphere at 59 deg F, no wind.
TrajectoryInputs published() {
  TrajectoryInputs in;
  in.atmosphere = StandardAtmosphere::icao;
  in.muzzle_velocity_fps = 2750;
  in.ballistic_coefficient_lb_in2 = 0.223;
  in.sight_height_in = 1;
  in.match_range_yd_or_m = 100;
  in.max_range_yd_or_m = 1000;
  in.print_interval_yd_or_m = 100;
  return in;
}

std::map<MarkKind, Mark> marks_of(const TrajectoryInputs& in, const MarkRequest& request,
                                  Recorder& rec, bool* subsonic = nullptr) {
  MarkFinder finder(in, request, rec);
  compute_trajectory(in, g7(), finder);
  std::map<MarkKind, Mark> marks;
  for (const Mark& m : finder.marks())
    marks.emplace(m.kind, m);
  if (subsonic) *subsonic = finder.went_subsonic();
  return marks;
}

TEST(Marks, ThePublishedShotsCrossingsApexAndMachOne) {
  Recorder rec;
  bool subsonic = false;
  const auto marks = marks_of(published(), {}, rec, &subsonic);
  // The published test values quoted in the issue, each within half a yard.
  ASSERT_TRUE(marks.count(MarkKind::zero_up));
  EXPECT_NEAR(marks.at(MarkKind::zero_up).row.range_yd_or_m, 40.5, 0.5);
  ASSERT_TRUE(marks.count(MarkKind::apex));
  EXPECT_NEAR(marks.at(MarkKind::apex).row.range_yd_or_m, 70.5, 0.5);
  ASSERT_TRUE(marks.count(MarkKind::zero_down));
  EXPECT_NEAR(marks.at(MarkKind::zero_down).row.range_yd_or_m, 100, 0.5);
  ASSERT_TRUE(marks.count(MarkKind::mach_1));
  EXPECT_NEAR(marks.at(MarkKind::mach_1).row.range_yd_or_m, 963, 0.5);
  EXPECT_TRUE(subsonic);
  EXPECT_TRUE(marks.count(MarkKind::mach_1_2));
  EXPECT_FALSE(marks.count(MarkKind::mach_0_9));  // still above it at 1000 yd
}

// Each mark is where its quantity crosses its level, between two steps: checked against the
// states around it, and by its own row.
TEST(Marks, EachLiesBetweenTheTwoStepsAroundItWhereItsQuantityCrossesItsLevel) {
  TrajectoryInputs in = published();
  in.max_range_yd_or_m = 1400;
  Recorder rec;
  const double weight = 168;
  const auto marks = marks_of(in, {.energy_floor_ftlb = 1000, .weight_gr = weight}, rec);
  const detail::SightView view(in);
  const auto state_before = [&](double range) {
    std::size_t k = 0;
    while (k + 1 < rec.states.size() && rec.states[k + 1].range_yd_or_m < range)
      ++k;
    return k;
  };
  for (MarkKind kind : {MarkKind::zero_up, MarkKind::zero_down}) {
    const Mark& m = marks.at(kind);
    EXPECT_NEAR(m.row.height_in, 0, 1e-9);
    const std::size_t k = state_before(m.row.range_yd_or_m);
    const double a = view.row(rec.states[k]).height_in, b = view.row(rec.states[k + 1]).height_in;
    EXPECT_LT(a * b, 0);  // the two steps around it are on either side of the line
  }
  // The apex: no state is higher, and the highest is a hair below it.
  double highest = -1e9;
  for (const FlightState& s : rec.states)
    highest = std::max(highest, view.row(s).height_in);
  const Mark& apex = marks.at(MarkKind::apex);
  EXPECT_GE(apex.row.height_in, highest);
  EXPECT_LT(apex.row.height_in - highest, 1e-4);
  // The Mach numbers, worked out from the mark's row in the air at its height.
  for (const auto& [kind, level] :
       {std::pair{MarkKind::mach_1_2, 1.2}, std::pair{MarkKind::mach_1, 1.0},
        std::pair{MarkKind::mach_0_9, 0.9}}) {
    const Mark& m = marks.at(kind);
    EXPECT_DOUBLE_EQ(m.mach, level);
    const double sound = atmosphere_at(ICAO_COEFFICIENTS, 59, m.row.air_height_ft).sound_speed_fps;
    EXPECT_NEAR(m.row.velocity_fps / sound, level, 1e-5);
  }
  // The energy: w / 7000 / g v^2 / 2 at the mark's velocity.
  const Mark& e = marks.at(MarkKind::energy_floor);
  const double v = e.row.velocity_fps;
  EXPECT_NEAR(weight / 7000 / GRAVITY * v * v / 2, 1000, 0.01);
  // In the order of their range.
  MarkFinder finder(in, {.energy_floor_ftlb = 1000, .weight_gr = weight}, rec);
  compute_trajectory(in, g7(), finder);
  const std::vector<Mark> sorted = finder.marks();
  ASSERT_EQ(sorted.size(), 7u);
  for (std::size_t k = 1; k < sorted.size(); ++k)
    EXPECT_LE(sorted[k - 1].row.range_yd_or_m, sorted[k].row.range_yd_or_m);
}

TEST(Marks, FindingThemLeavesTheRunAsItWas) {
  const TrajectoryInputs in = published();
  Recorder plain, marked;
  compute_trajectory(in, g7(), plain);
  MarkFinder finder(in, {.energy_floor_ftlb = 2000, .weight_gr = 168}, marked);
  compute_trajectory(in, g7(), finder);
  EXPECT_EQ(marked.bits, plain.bits);
}

// A bullet slower than Mach 1 at the muzzle never goes subsonic, and one whose path only falls
// from the muzzle has no crossing and no apex.
TEST(Marks, WhatARunDoesNotReachIsNotThere) {
  TrajectoryInputs in = published();
  in.muzzle_velocity_fps = 1050;  // Mach 0.94
  in.match_range_yd_or_m = 0;
  in.elevation_moa = -5;
  Recorder rec;
  bool subsonic = true;
  const auto marks = marks_of(in, {}, rec, &subsonic);
  EXPECT_FALSE(subsonic);
  for (MarkKind kind : {MarkKind::zero_up, MarkKind::apex, MarkKind::zero_down, MarkKind::mach_1_2,
                        MarkKind::mach_1})
    EXPECT_FALSE(marks.count(kind)) << mark_name(kind);
  EXPECT_TRUE(marks.count(MarkKind::mach_0_9));
}

TEST(DangerSpace, ThePublishedTargetAtFiveHundredYards) {
  // A target 1.5 m high at 500 yd: the published test values quoted in the issue.
  const DangerSpace d = danger_space(published(), g7(), 1.5 / 0.0254, 500);
  EXPECT_NEAR(d.near_yd_or_m, 388.7, 0.5);
  EXPECT_NEAR(d.far_yd_or_m, 580.8, 0.5);
  EXPECT_EQ(d.at_yd_or_m, 500);
}

// By its definition, on rows a yard apart: the stretch around 500 yd where the path is within
// half the target's height of where it passes at 500 yd.
TEST(DangerSpace, IsTheStretchWhereThePathStaysWithinHalfTheTarget) {
  TrajectoryInputs in = published();
  in.max_range_yd_or_m = 800;
  in.print_interval_yd_or_m = 1;
  const double height = 40;
  Recorder rec;
  compute_trajectory(in, g7(), rec);
  const double centre = rec.rows[500].height_in;
  std::size_t near = 500, far = 500;
  while (near > 0 && std::fabs(rec.rows[near - 1].height_in - centre) <= height / 2)
    --near;
  while (far + 1 < rec.rows.size() && std::fabs(rec.rows[far + 1].height_in - centre) <= height / 2)
    ++far;
  const DangerSpace d = danger_space(in, g7(), height, 500);
  EXPECT_NEAR(d.height_at_in, centre, 1e-9);
  EXPECT_GT(d.near_yd_or_m, static_cast<double>(near) - 1);
  EXPECT_LE(d.near_yd_or_m, static_cast<double>(near));
  EXPECT_GE(d.far_yd_or_m, static_cast<double>(far));
  EXPECT_LT(d.far_yd_or_m, static_cast<double>(far) + 1);
}

// The point-blank range by its definition: at the elevation found the path stays within
// +-vital/2 from near to far, its apex is at vital/2, and an elevation a little higher or lower
// keeps it within the zone for a shorter stretch.
TEST(PointBlank, TheLongestStretchWithinTheVitalZone) {
  TrajectoryInputs in = published();
  const double vital = 8;
  const PointBlank p = point_blank_range(in, g7(), vital);
  EXPECT_NEAR(p.max_height_in, 4, 1e-6);
  EXPECT_EQ(p.near_yd_or_m, 0);  // a 1 in sight: the muzzle is within the zone
  EXPECT_LT(p.near_zero_yd_or_m, p.apex_yd_or_m);
  EXPECT_LT(p.apex_yd_or_m, p.zero_yd_or_m);
  EXPECT_LT(p.zero_yd_or_m, p.far_yd_or_m);

  // The far end of the stretch within the zone, on rows a yard apart, from an elevation.
  const auto far_end = [&](double elevation) {
    TrajectoryInputs shot = in;
    shot.match_range_yd_or_m = 0;
    shot.elevation_moa = elevation;
    shot.print_interval_yd_or_m = 1;
    shot.max_range_yd_or_m = 600;
    Recorder rec;
    compute_trajectory(shot, g7(), rec);
    std::size_t k = 0;
    while (k + 1 < rec.rows.size() && std::fabs(rec.rows[k + 1].height_in) <= vital / 2)
      ++k;
    return static_cast<double>(k);
  };
  const double best = far_end(p.elevation_moa);
  EXPECT_LE(best, p.far_yd_or_m);
  EXPECT_GT(best, p.far_yd_or_m - 1);
  EXPECT_LT(far_end(p.elevation_moa + 0.1), best);  // over the top of the zone sooner
  EXPECT_LT(far_end(p.elevation_moa - 0.1), best);  // below its bottom sooner
  // The zero to set for it: a zero search at the whole yards on either side brackets the
  // elevation (the search compares the height at the step at or past its match range).
  const auto zeroed_at = [&](double range) {
    TrajectoryInputs zeroed = in;
    zeroed.match_range_yd_or_m = range;
    return compute_trajectory(zeroed, g7()).elevation_moa;
  };
  EXPECT_LT(zeroed_at(std::floor(p.zero_yd_or_m)), p.elevation_moa);
  EXPECT_GT(zeroed_at(std::ceil(p.zero_yd_or_m)), p.elevation_moa);
}

TEST(PointBlank, ASightFarBelowTheBoreStartsTheZoneWhereThePathRisesIntoIt) {
  TrajectoryInputs in = published();
  in.sight_height_in = 3;  // the muzzle 3 in below: under a 4 in zone's bottom of -2
  const PointBlank p = point_blank_range(in, g7(), 4);
  EXPECT_GT(p.near_yd_or_m, 0);
  EXPECT_LT(p.near_yd_or_m, p.near_zero_yd_or_m);
  EXPECT_NEAR(p.max_height_in, 2, 1e-6);
}

TEST(PointBlankAndDangerSpace, RefuseWhatTheyCannotMeasure) {
  const auto refusal = [](auto compute) {
    try {
      compute();
    } catch (const Error& e) {
      return e.place;
    }
    ADD_FAILURE() << "no error";
    return Place::none;
  };
  const TrajectoryInputs in = published();
  EXPECT_EQ(refusal([&] { point_blank_range(in, g7(), 0); }), Place::case_inputs);
  EXPECT_EQ(refusal([&] { point_blank_range(in, g7(), -8); }), Place::case_inputs);
  TrajectoryInputs under = in;
  under.sight_height_in = -5;  // the muzzle 5 in above the line: over a 8 in zone's top
  EXPECT_EQ(refusal([&] { point_blank_range(under, g7(), 8); }), Place::case_inputs);
  TrajectoryInputs slow = in;
  slow.muzzle_velocity_fps = 200;  // v^2 / 2g: not even 630 ft up, shot straight up
  EXPECT_EQ(refusal([&] { point_blank_range(slow, g7(), 20000); }), Place::secant);
  EXPECT_EQ(refusal([&] { danger_space(in, g7(), 0, 500); }), Place::case_inputs);
  EXPECT_EQ(refusal([&] { danger_space(in, g7(), 40, 0); }), Place::case_inputs);
  EXPECT_EQ(refusal([&] { danger_space(in, g7(), 40, 200000); }), Place::case_inputs);
}

}  // namespace

}  // namespace kv
