// The library's one check of a case's inputs: what it refuses and how it names it, the values at
// each limit that it lets through, the refusal by compute_trajectory before the run, and the
// dialogue's path, which the check never sees.

#include "kovalt/input_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ballistics/trajectory_internal.hpp"
#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

const DragTable SMALL_TABLE =
    DragTable::from_pairs(std::vector<DragPair>{{0, 0.2}, {1, 0.4}, {2, 0.3}, {10, 0.3}});

struct Recorder : TrajectoryObserver {
  int final_runs = 0;
  std::vector<TrajectoryRow> rows;
  void final_run(double) override { ++final_runs; }
  void row(const TrajectoryRow& r) override { rows.push_back(r); }
};

// The start-up case with one change.
TrajectoryInputs with(const std::function<void(TrajectoryInputs&)>& change) {
  TrajectoryInputs in = start_up_case();
  change(in);
  return in;
}

// A field reached by its InputField, with the name the record gives it.
struct FieldOf {
  InputField field;
  const char* name;
  double& (*of)(TrajectoryInputs&);
};
#define KV_FIELD(field, member)                                                           \
  FieldOf {                                                                               \
    InputField::field, #member, [](TrajectoryInputs& in) -> double& { return in.member; } \
  }
const FieldOf NUMBER_FIELDS[] = {
    KV_FIELD(muzzle_velocity_fps, muzzle_velocity_fps),
    KV_FIELD(ballistic_coefficient_lb_in2, ballistic_coefficient_lb_in2),
    KV_FIELD(sight_height_in, sight_height_in),
    KV_FIELD(elevation_moa, elevation_moa),
    KV_FIELD(density_ratio, density_ratio),
    KV_FIELD(temperature_f, temperature_f),
    KV_FIELD(print_interval_yd_or_m, print_interval_yd_or_m),
    KV_FIELD(max_range_yd_or_m, max_range_yd_or_m),
    KV_FIELD(range_wind_mph, range_wind_mph),
    KV_FIELD(cross_wind_mph, cross_wind_mph),
    KV_FIELD(match_range_yd_or_m, match_range_yd_or_m),
    KV_FIELD(match_height_in, match_height_in),
    KV_FIELD(look_angle_deg, look_angle_deg),
    KV_FIELD(cant_deg, cant_deg),
    KV_FIELD(latitude_deg, latitude_deg),
    KV_FIELD(azimuth_deg, azimuth_deg),
    KV_FIELD(spin_twist_in, spin.twist_in),
    KV_FIELD(spin_diameter_in, spin.diameter_in),
    KV_FIELD(spin_length_in, spin.length_in),
    KV_FIELD(spin_weight_gr, spin.weight_gr),
};
#undef KV_FIELD

// The Error that compute_trajectory ends with, or a failure when it runs to the end.
Error refusal(const TrajectoryInputs& in, const DragTable& table, Recorder& recorder) {
  try {
    compute_trajectory(in, table, recorder);
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "the case ran";
  return Error{ErrorCode{}, Place::none, {}};
}

TEST(InputCheck, EveryNumberMustBeFiniteAndIsNamedAsInTheRecord) {
  for (const FieldOf& f : NUMBER_FIELDS) {
    EXPECT_EQ(input_name(f.field), f.name);
    for (const double bad : {std::nan(""), INF, -INF}) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(bad));
      TrajectoryInputs in = start_up_case();
      f.of(in) = bad;
      const std::optional<InputFault> fault = check_inputs(in);
      ASSERT_TRUE(fault);
      EXPECT_EQ(fault->field, f.field);
      EXPECT_EQ(fault->reason, "must be a finite number");
    }
  }
  TrajectoryInputs in = start_up_case();
  in.muzzle_velocity_fps = -INF;
  EXPECT_EQ(check_inputs(in)->message(), "muzzle_velocity_fps -inf: must be a finite number");
}

// Each fault with the message compute_trajectory throws it with, by hand.
TEST(InputCheck, ValuesOutsideACaseAreRefusedBeforeTheRun) {
  struct Bad {
    std::function<void(TrajectoryInputs&)> change;
    InputField field;
    const char* message;
  };
  const Bad cases[] = {
      {[](auto& in) { in.muzzle_velocity_fps = -2800; }, InputField::muzzle_velocity_fps,
       "muzzle_velocity_fps -2800: must be above 0"},
      {[](auto& in) { in.muzzle_velocity_fps = 0; }, InputField::muzzle_velocity_fps,
       "muzzle_velocity_fps 0: must be above 0"},
      {[](auto& in) { in.ballistic_coefficient_lb_in2 = -0.4; },
       InputField::ballistic_coefficient_lb_in2,
       "ballistic_coefficient_lb_in2 -0.4: must be above 0"},
      {[](auto& in) { in.ballistic_coefficient_lb_in2 = 0; },
       InputField::ballistic_coefficient_lb_in2, "ballistic_coefficient_lb_in2 0: must be above 0"},
      {[](auto& in) { in.density_ratio = -1; }, InputField::density_ratio,
       "density_ratio -1: must not be below 0"},
      {[](auto& in) { in.temperature_f = -459.67; }, InputField::temperature_f,
       "temperature_f -459.67: at or below absolute zero"},
      {[](auto& in) { in.print_interval_yd_or_m = 0; }, InputField::print_interval_yd_or_m,
       "print_interval_yd_or_m 0: must be above 0"},
      {[](auto& in) { in.print_interval_yd_or_m = -50; }, InputField::print_interval_yd_or_m,
       "print_interval_yd_or_m -50: must be above 0"},
      {[](auto& in) { in.max_range_yd_or_m = 0; }, InputField::max_range_yd_or_m,
       "max_range_yd_or_m 0: must be above 0"},
      {[](auto& in) { in.max_range_yd_or_m = 1e23; }, InputField::max_range_yd_or_m,
       "max_range_yd_or_m 1e+23: above 100000 range units"},
      {[](auto& in) { in.match_range_yd_or_m = -100001; }, InputField::match_range_yd_or_m,
       "match_range_yd_or_m -100001: beyond 100000 range units"},
      {[](auto& in) { in.look_angle_deg = 89.5; }, InputField::look_angle_deg,
       "look_angle_deg 89.5: beyond 89 degrees either way"},
      {[](auto& in) { in.look_angle_deg = -90; }, InputField::look_angle_deg,
       "look_angle_deg -90: beyond 89 degrees either way"},
      {[](auto& in) { in.cant_deg = -180.5; }, InputField::cant_deg,
       "cant_deg -180.5: beyond 180 degrees either way"},
      {[](auto& in) {
         in.coriolis = true;
         in.latitude_deg = 91;
       },
       InputField::latitude_deg, "latitude_deg 91: beyond 90 degrees either way"},
      {[](auto& in) {
         in.coriolis = true;
         in.azimuth_deg = -361;
       },
       InputField::azimuth_deg, "azimuth_deg -361: beyond 360 degrees either way"},
      {[](auto& in) {
         in.spin = {10, 0, 1.24, 175};
       },
       InputField::spin_diameter_in, "spin.diameter_in 0: must be above 0 with a twist"},
      {[](auto& in) {
         in.spin = {-10, 0.308, -1, 175};
       },
       InputField::spin_length_in, "spin.length_in -1: must be above 0 with a twist"},
      {[](auto& in) {
         in.spin = {10, 0.308, 1.24, 0};
       },
       InputField::spin_weight_gr, "spin.weight_gr 0: must be above 0 with a twist"},
      // Straight up and beyond: the bullet would fly backwards, its times running negative.
      {[](auto& in) {
         in.elevation_moa = 10800;
         in.match_range_yd_or_m = 0;
       },
       InputField::elevation_moa,
       "elevation_moa 10800: must be less than 90 degrees (5400 minutes) either way"},
      {[](auto& in) { in.elevation_moa = -5400; }, InputField::elevation_moa,
       "elevation_moa -5400: must be less than 90 degrees (5400 minutes) either way"},
      // Fired at the elevation plus the look angle: 40 degrees up a 60 degree slope.
      {[](auto& in) {
         in.elevation_moa = 2400;
         in.look_angle_deg = 60;
         in.match_range_yd_or_m = 0;
       },
       InputField::elevation_moa,
       "elevation_moa 2400: with the look angle of 60 degrees, must be less than 90 degrees "
       "(5400 minutes) either way"},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.message);
    const TrajectoryInputs in = with(bad.change);
    const std::optional<InputFault> fault = check_inputs(in);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->field, bad.field);
    EXPECT_EQ(fault->message(), bad.message);
    Recorder recorder;
    const Error error = refusal(in, SMALL_TABLE, recorder);
    EXPECT_EQ(error.code, ErrorCode::illegal_argument);
    EXPECT_EQ(error.place, Place::case_inputs);
    EXPECT_EQ(error.place_number(), 232);
    EXPECT_EQ(error.detail, bad.message);
    EXPECT_EQ(recorder.final_runs, 0);  // nothing handed out
  }
}

// The first fault in the order of the fields is the one named.
TEST(InputCheck, TheFirstFaultInTheRecordIsNamed) {
  const TrajectoryInputs in = with([](auto& in) {
    in.cant_deg = 200;
    in.ballistic_coefficient_lb_in2 = 0;
    in.max_range_yd_or_m = -1;
  });
  EXPECT_EQ(check_inputs(in)->field, InputField::ballistic_coefficient_lb_in2);
}

// Every limit itself is inside, and so is what only matters with an effect that is off.
TEST(InputCheck, ValuesAtEachLimitPass) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::function<void(TrajectoryInputs&)> at_limits[] = {
      [&](auto& in) { in.muzzle_velocity_fps = tiny; },
      [&](auto& in) { in.ballistic_coefficient_lb_in2 = tiny; },
      [](auto& in) { in.density_ratio = 0; },
      [](auto& in) { in.temperature_f = std::nextafter(-459.67, 0.0); },
      [&](auto& in) { in.print_interval_yd_or_m = tiny; },
      [](auto& in) { in.max_range_yd_or_m = 100000; },
      [](auto& in) { in.match_range_yd_or_m = -100000; },
      [](auto& in) { in.look_angle_deg = -89; },
      [](auto& in) { in.cant_deg = 180; },
      [](auto& in) {
        in.coriolis = true;
        in.latitude_deg = -90;
        in.azimuth_deg = 360;
      },
      // Without Coriolis the latitude and azimuth are not used; without a twist, the bullet.
      [](auto& in) { in.latitude_deg = 1000; },
      [](auto& in) { in.azimuth_deg = -1000; },
      [](auto& in) {
        in.spin = {0, -1, 0, -5};
      },
      [](auto& in) {
        in.spin = {-7, 0.224, 0.9, 55};
      },
      // 90 degrees is pi / 2 radians: 5399.99999877 of the run's minutes.
      [](auto& in) { in.elevation_moa = 5399.999998; },
      [](auto& in) { in.elevation_moa = -5399.999998; },
      // 60 degrees of elevation (3599.99999918 minutes) up a 30 degree slope.
      [](auto& in) {
        in.elevation_moa = 3599.999999;
        in.look_angle_deg = 30;
        in.match_range_yd_or_m = 0;
      },
      // When zeroing, the first trial is on a level line: the slope does not add to it.
      [](auto& in) {
        in.elevation_moa = 3600.1;
        in.look_angle_deg = 30;
      },
  };
  for (std::size_t k = 0; k < std::size(at_limits); ++k) {
    const std::optional<InputFault> fault = check_inputs(with(at_limits[k]));
    EXPECT_FALSE(fault) << "case " << k << ": " << fault->message();
  }
  // Just past them: the next double outward.
  EXPECT_TRUE(
      check_inputs(with([](auto& in) { in.max_range_yd_or_m = std::nextafter(1e5, INF); })));
  EXPECT_TRUE(check_inputs(with([](auto& in) { in.look_angle_deg = std::nextafter(89.0, 90.0); })));
  EXPECT_TRUE(check_inputs(with([](auto& in) { in.density_ratio = std::nextafter(0.0, -1.0); })));
  EXPECT_TRUE(check_inputs(with([](auto& in) { in.elevation_moa = 5399.999999; })));
  EXPECT_TRUE(check_inputs(with([](auto& in) {
    in.elevation_moa = 3600;
    in.look_angle_deg = 30;
    in.match_range_yd_or_m = 0;
  })));
  // 5400 of the run's minutes point past the vertical: the muzzle's cosine is below 0.
  EXPECT_LT(std::cos(5400 / MINUTES_PER_RADIAN), 0);
}

// The steepest slopes run to their end in a bounded number of steps: each step is cos(A) yards
// over the ground, and a straight path at A + theta (the elevation found) goes
// cos(A) cos(theta) / cos(A + theta) yards along the line of sight per step; gravity bends the
// path a little from that.
TEST(InputCheck, TheSteepestLookAnglesRunToTheirEnd) {
  for (const double look : {89.0, -89.0}) {
    SCOPED_TRACE(look);
    TrajectoryInputs in = start_up_case();
    in.look_angle_deg = look;
    Recorder recorder;
    const TrajectoryResult result = compute_trajectory(in, SMALL_TABLE, recorder);
    const double a = look * RADIANS_PER_DEGREE;
    const double theta = result.elevation_moa / MINUTES_PER_RADIAN;
    const double steps = result.last.range_yd_or_m / std::cos(a);
    EXPECT_NEAR(steps, 500 * std::cos(a + theta) / (std::cos(a) * std::cos(theta)), 10);
    ASSERT_EQ(recorder.rows.size(), 11u);
    EXPECT_GE(recorder.rows.back().range_yd_or_m, 500);
    EXPECT_LT(recorder.rows.back().range_yd_or_m, 501.1);
  }
}

TEST(InputCheck, DragTablesTheLookupCannotUse) {
  struct Bad {
    std::vector<DragPair> pairs;
    const char* message;
  };
  const Bad cases[] = {
      {{}, "drag table: no pairs: a lookup needs at least two"},
      {{{0, 0.2}}, "drag table: one pair: a lookup needs at least two"},
      {{{0, 0.2}, {1, 0.4}, {1, 0.5}, {2, 0.3}},
       "drag table: the Mach numbers must increase strictly: pair 3 (1) follows 1"},
      {{{0, 0.2}, {1.5, 0.4}, {1.25, 0.5}},
       "drag table: the Mach numbers must increase strictly: pair 3 (1.25) follows 1.5"},
      {{{0, 0.2}, {std::nan(""), 0.4}, {2, 0.5}},
       "drag table: the Mach numbers must increase strictly: pair 2 (nan) follows 0"},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.message);
    const DragTable table = DragTable::from_pairs(bad.pairs);
    const std::optional<InputFault> fault = check_drag_table(table);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->field, InputField::drag_table);
    EXPECT_EQ(input_name(fault->field), "drag table");
    EXPECT_EQ(fault->message(), bad.message);
    Recorder recorder;
    const Error error = refusal(start_up_case(), table, recorder);
    EXPECT_EQ(error.code, ErrorCode::illegal_argument);
    EXPECT_EQ(error.place, Place::case_inputs);
    EXPECT_EQ(error.detail, bad.message);
  }
  EXPECT_FALSE(check_drag_table(SMALL_TABLE));
  // The case comes first: a bad case with a bad table names the case.
  EXPECT_EQ(check_inputs(with([](auto& in) { in.muzzle_velocity_fps = -1; }), DragTable())->field,
            InputField::muzzle_velocity_fps);
}

// Beyond its last Mach number a table is extrapolated: G7 at 15000 ft/s would run its last
// segment down until the drag is negative and the bullet speeds up.
TEST(InputCheck, AMuzzleBeyondTheTablesLastMachNumberIsRefused) {
  const DragTable g7 = load_drag_table(std::filesystem::path(KV_SOURCE_DIR) / "data" / "KvG7.DAT");
  TrajectoryInputs fast = start_up_case();
  fast.muzzle_velocity_fps = 15000;
  // The speed of sound at 59 F: 49.19 ft/s per root degree Rankine, sqrt(518.67) of them, is
  // 1120.26918 ft/s; 15000 ft/s is Mach 13.3896.
  const char* message =
      "muzzle_velocity_fps 15000: Mach 13.3896 at 59 F, beyond the drag table's last Mach number "
      "(5)";
  ASSERT_TRUE(check_inputs(fast, g7));
  EXPECT_EQ(check_inputs(fast, g7)->message(), message);
  EXPECT_FALSE(check_inputs(fast));  // nothing wrong without the table
  Recorder recorder;
  EXPECT_EQ(refusal(fast, g7, recorder).detail, message);

  // SMALL_TABLE ends at Mach 10. In either atmosphere, a hair under it passes and a hair over
  // does not; colder air carries sound slower, so the same velocity is a higher Mach number.
  for (const auto& [atmosphere, factor] :
       {std::pair{StandardAtmosphere::army_standard_metro, 49.19},
        std::pair{StandardAtmosphere::icao, 49.0223}}) {
    TrajectoryInputs in = start_up_case();
    in.atmosphere = atmosphere;
    in.temperature_f = -40;
    const double sound = factor * std::sqrt(-40 + 459.67);
    in.muzzle_velocity_fps = 10 * sound * (1 - 1e-12);
    EXPECT_FALSE(check_inputs(in, SMALL_TABLE));
    in.muzzle_velocity_fps = 10 * sound * (1 + 1e-12);
    ASSERT_TRUE(check_inputs(in, SMALL_TABLE));
    EXPECT_EQ(check_inputs(in, SMALL_TABLE)->field, InputField::muzzle_velocity_fps);
    in.temperature_f = 59;
    EXPECT_FALSE(check_inputs(in, SMALL_TABLE));
  }
}

// The dialogue computes what was typed: without the check a negative velocity still runs, the
// bullet going backwards in time. Without drag each yard takes 3 / -2800 s.
TEST(InputCheck, TheDialoguesPathRunsWhatItAlwaysRan) {
  TrajectoryInputs in = start_up_case();
  in.muzzle_velocity_fps = -2800;
  in.density_ratio = 0;
  in.match_range_yd_or_m = 0;
  Recorder recorder;
  detail::compute_unchecked(in, SMALL_TABLE, recorder);
  ASSERT_EQ(recorder.rows.size(), 11u);
  EXPECT_EQ(recorder.rows[0].velocity_fps, -2800);
  EXPECT_NEAR(recorder.rows[2].time_s, -300.0 / 2800, 1e-12);
  EXPECT_NEAR(recorder.rows[10].time_s, -1500.0 / 2800, 1e-12);

  // A look angle of 90 degrees stays the dialogue path's own arithmetic fault (220).
  in = start_up_case();
  in.look_angle_deg = 90;
  try {
    detail::compute_unchecked(in, SMALL_TABLE, recorder);
    ADD_FAILURE() << "ran";
  } catch (const Error& error) {
    EXPECT_EQ(error.code, ErrorCode::illegal_argument);
    EXPECT_EQ(error.place, Place::case_values);
  }
}

// A match point far above the line of sight: 1000 ft up at 200 yards without drag. The secant
// through the first two trials (0 and 2 minutes, about 0.35 ft apart) asks for some 5700
// minutes, past the vertical; checked, the search stops there.
TEST(InputCheck, ASearchThatLeavesNinetyDegreesStops) {
  TrajectoryInputs in = start_up_case();
  in.density_ratio = 0;
  in.cross_wind_mph = 0;
  in.match_height_in = 12000;
  ASSERT_FALSE(check_inputs(in, SMALL_TABLE));
  Recorder recorder;
  const Error error = refusal(in, SMALL_TABLE, recorder);
  EXPECT_EQ(error.code, ErrorCode::illegal_argument);
  EXPECT_EQ(error.place, Place::secant);
  EXPECT_NE(error.detail.find("the match search's next trial, 57"), std::string::npos)
      << error.detail;
  EXPECT_NE(error.detail.find("points 90 degrees or more from level"), std::string::npos);
  EXPECT_EQ(recorder.final_runs, 0);
  // The dialogue's search flies that trial.
  Recorder dialogue;
  try {
    detail::compute_unchecked(in, SMALL_TABLE, dialogue);
  } catch (const Error& e) {
    EXPECT_NE(e.place, Place::secant) << e.detail;
  }

  // Zeroed level at 20 ft up at 200 yards (about 1.9 degrees), then fired up an 89 degree
  // slope: the bore would point past the vertical. Up 88 degrees it does not.
  in.match_height_in = 240;
  in.look_angle_deg = 89;
  const Error past = refusal(in, SMALL_TABLE, recorder);
  EXPECT_EQ(past.place, Place::secant);
  EXPECT_NE(past.detail.find("the elevation found, 119."), std::string::npos) << past.detail;
  EXPECT_NE(past.detail.find("with the look angle of 89 degrees"), std::string::npos);
  in.look_angle_deg = 88;
  const TrajectoryResult steep = compute_trajectory(in, SMALL_TABLE);
  // The drag-free root: tan(theta) solves K u^2 - 600 u + (0.125 + 20 + K) = 0.
  const double k = GRAVITY * 600 * 600 / (2 * 2800.0 * 2800.0);
  const double u = (600 - std::sqrt(600 * 600 - 4 * k * (20.125 + k))) / (2 * k);
  EXPECT_NEAR(steep.elevation_moa, std::atan(u) * MINUTES_PER_RADIAN, 1e-3);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The whole shot's inputs: the vertical wind, the zones and the zero conditions, each named
// with its zone where it has one.
TEST(InputCheck, WindZonesAndZeroConditionsOutsideACase) {
  struct Bad {
    std::function<void(TrajectoryInputs&)> change;
    InputField field;
    const char* message;
  };
  const Bad cases[] = {
      {[](auto& in) { in.vertical_wind_mph = INF; }, InputField::vertical_wind_mph,
       "vertical_wind_mph inf: must be a finite number"},
      {[](auto& in) { in.wind_zone_count = 9; }, InputField::wind_zone_count,
       "wind_zone_count 9: must be 0 to 8"},
      {[](auto& in) { in.wind_zone_count = -1; }, InputField::wind_zone_count,
       "wind_zone_count -1: must be 0 to 8"},
      {[](auto& in) {
         in.wind_zones[0] = {-5, 0, 10, 0};
         in.wind_zone_count = 1;
       },
       InputField::wind_zone_start_yd_or_m,
       "wind_zones[0].start_yd_or_m -5: must be 0 to 100000 range units"},
      {[](auto& in) {
         in.wind_zones[0] = {300, 0, 10, 0};
         in.wind_zones[1] = {300, 0, 5, 0};
         in.wind_zone_count = 2;
       },
       InputField::wind_zone_start_yd_or_m,
       "wind_zones[1].start_yd_or_m 300: must be beyond the start of the zone before it (300)"},
      {[](auto& in) {
         in.wind_zones[0] = {0, 0, 10, 0};
         in.wind_zones[1] = {100, 0, 0, std::nan("")};
         in.wind_zone_count = 2;
       },
       InputField::wind_zone_vertical_wind_mph,
       "wind_zones[1].vertical_wind_mph nan: must be a finite number"},
      {[](auto& in) { in.zero.density_ratio = -0.1; }, InputField::zero_density_ratio,
       "zero.density_ratio -0.1: must not be below 0"},
      {[](auto& in) { in.zero.temperature_f = -500; }, InputField::zero_temperature_f,
       "zero.temperature_f -500: at or below absolute zero"},
      {[](auto& in) { in.zero.muzzle_velocity_fps = 0; }, InputField::zero_muzzle_velocity_fps,
       "zero.muzzle_velocity_fps 0: must be above 0"},
      {[](auto& in) { in.zero.look_angle_deg = 89.5; }, InputField::zero_look_angle_deg,
       "zero.look_angle_deg 89.5: beyond 89 degrees either way"},
      // The first trial runs along the zero's line of sight: 80 degrees up it, plus 20.
      {[](auto& in) {
         in.zero.look_angle_deg = 80;
         in.elevation_moa = 1200;
       },
       InputField::elevation_moa,
       "elevation_moa 1200: with the look angle of 80 degrees, must be less than 90 degrees "
       "(5400 minutes) either way"},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.message);
    const TrajectoryInputs in = with(bad.change);
    const std::optional<InputFault> fault = check_inputs(in);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->field, bad.field);
    EXPECT_EQ(fault->message(), bad.message);
  }
  // Eight zones, each beyond the one before, and a level or steep zero pass.
  TrajectoryInputs in = start_up_case();
  for (int k = 0; k < MAX_WIND_ZONES; ++k)
    in.wind_zones[k] = {100.0 * k, 1, 2, 3};
  in.wind_zone_count = MAX_WIND_ZONES;
  in.zero = {0, -459, 1, -89};
  EXPECT_FALSE(check_inputs(in));
}

// A zero in other conditions must reach the table too: its own velocity at its own
// temperature.
TEST(InputCheck, TheZerosMuzzleMachMustBeInTheTable) {
  TrajectoryInputs in = start_up_case();
  in.muzzle_velocity_fps = 1000;  // Mach 0.9, within the small table's Mach 10 or 1.2 below
  const DragTable short_table = DragTable::from_pairs(std::vector<DragPair>{{0, 0.2}, {1.2, 0.4}});
  EXPECT_FALSE(check_inputs(in, short_table));
  in.zero.muzzle_velocity_fps = 1500;
  const std::optional<InputFault> fault = check_inputs(in, short_table);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->field, InputField::zero_muzzle_velocity_fps);
  // Without a zero search the zero's conditions are not used.
  in.match_range_yd_or_m = 0;
  EXPECT_FALSE(check_inputs(in, short_table));
}

}  // namespace
}  // namespace kv
