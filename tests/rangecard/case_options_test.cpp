#include "rangecard/case_options.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "rangecard/compute.hpp"
#include "rangecard/field.hpp"

namespace kv::rangecard {
namespace {

CaseTexts texts(std::initializer_list<std::pair<Key, const char*>> cells) {
  CaseTexts result;
  for (const auto& [key, text] : cells)
    result[key] = Cell{text, {}};
  return result;
}

ResolvedCase resolved(const CaseTexts& t) {
  auto result = resolve(t);
  if (auto* error = std::get_if<UsageError>(&result))
    ADD_FAILURE() << error->option << " '" << error->value << "': " << error->reason;
  return std::get<ResolvedCase>(result);
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// No options: the dialogue's start-up case, to the bit (its BC default is 0.4 as a single).
TEST(CaseOptions, NoOptionsIsTheStartUpCase) {
  const ResolvedCase c = resolved(CaseTexts{});
  EXPECT_EQ(c.record.physics, start_up_case());
  EXPECT_TRUE(same_bits(c.record.physics.ballistic_coefficient_lb_in2, static_cast<double>(0.4f)));
  EXPECT_EQ(c.record.projectile_id, "NONE");
  EXPECT_EQ(c.drag().name, "G1");
  EXPECT_FALSE(c.drag().is_file);
  EXPECT_FALSE(c.weight_gr);
  EXPECT_FALSE(c.field);
  // "--bc 0.4" is the typed 0.4, not the single of the default.
  EXPECT_EQ(resolved(texts({{Key::bc, "0.4"}})).record.physics.ballistic_coefficient_lb_in2, 0.4);
}

TEST(CaseOptions, RangesFollowTheCaseUnit) {
  const ResolvedCase c = resolved(texts({{Key::meters, ""},
                                         {Key::icao, ""},
                                         {Key::step, "100"},
                                         {Key::to, "1000 yd"},
                                         {Key::zero, "100m"},
                                         {Key::zero_height, "2 cm"},
                                         {Key::weight, "10 g"}}));
  EXPECT_EQ(c.record.physics.unit, RangeUnit::meters);
  EXPECT_EQ(c.record.physics.atmosphere, StandardAtmosphere::icao);
  EXPECT_EQ(c.record.physics.print_interval_yd_or_m, 100);
  EXPECT_EQ(c.record.physics.max_range_yd_or_m, 1000 * 0.9144);
  EXPECT_EQ(c.record.physics.match_range_yd_or_m, 100);
  EXPECT_EQ(c.record.physics.match_height_in, 2 / 2.54);
  EXPECT_EQ(c.weight_gr, 10 / 0.06479891);
}

// Every value outside its sense is a usage error naming the option and the value.
TEST(CaseOptions, ValuesOutsideTheirSense) {
  struct Bad {
    Key key;
    const char* text;
    const char* reason_part;
  };
  for (const Bad& bad : {
           Bad{Key::velocity, "0", "above 0"},
           Bad{Key::velocity, "-2800", "above 0"},
           Bad{Key::velocity, "abc", "not a number"},
           Bad{Key::bc, "0", "above 0"},
           Bad{Key::step, "0", "above 0"},
           Bad{Key::step, "-50", "above 0"},
           Bad{Key::to, "0 m", "above 0"},
           Bad{Key::to, "1e23", "100000"},
           Bad{Key::to, "100001", "100000"},
           Bad{Key::zero, "-1e6", "100000"},
           Bad{Key::density_ratio, "-0.01", "below 0"},
           Bad{Key::humidity, "100.5", "0 to 100"},
           Bad{Key::humidity, "-1", "0 to 100"},
           Bad{Key::standard_humidity, "101", "0 to 100"},
           Bad{Key::station_pressure, "0", "above 0"},
           Bad{Key::station_pressure, "-3 hPa", "above 0"},
           Bad{Key::temperature, "-459.67", "absolute zero"},
           Bad{Key::temperature, "-300 C", "absolute zero"},
           Bad{Key::field_temperature, "-500", "absolute zero"},
           Bad{Key::standard_temperature, "-273.15 C", "absolute zero"},
           Bad{Key::weight, "0", "above 0"},
           Bad{Key::drag, "", "empty"},
           Bad{Key::yards, "maybe", "yes/no"},
           Bad{Key::altitude, "1e39", "single"},
           Bad{Key::look_angle, "90", "beyond 89 degrees either way"},
           Bad{Key::look_angle, "-89.5 deg", "beyond 89 degrees either way"},
           Bad{Key::look_angle, "5400 MOA", "beyond 89 degrees either way"},
           Bad{Key::look_angle, "1571 mil", "beyond 89 degrees either way"},
           Bad{Key::elevation, "5400", "less than 90 degrees (5400 minutes)"},
           Bad{Key::elevation, "-1e6", "less than 90 degrees (5400 minutes)"},
           Bad{Key::look_angle, "10 furlongs", "deg, MOA, mil"},
           Bad{Key::cant, "180.5", "beyond 180"},
           Bad{Key::cant, "-10801 MOA", "beyond 180"},
           Bad{Key::latitude, "90.001", "beyond 90"},
           Bad{Key::latitude, "-91", "beyond 90"},
           Bad{Key::azimuth, "361", "beyond 360"},
           Bad{Key::azimuth, "-1e300", "beyond 360"},
           Bad{Key::twist, "0", "not be 0"},
           Bad{Key::twist, "-0 cm", "not be 0"},
           Bad{Key::twist, "10 furlongs", "in, cm, mm"},
           Bad{Key::diameter, "0", "above 0"},
           Bad{Key::length, "-1.2", "above 0"},
           Bad{Key::length, "0 mm", "above 0"},
           Bad{Key::powder_temperature, "-460", "absolute zero"},
           Bad{Key::velocity_temperature, "-273.15 C", "absolute zero"},
           Bad{Key::powder_sensitivity, "1 m/s", "fps/F, ft/s/F, m/s/C"},
       }) {
    SCOPED_TRACE(bad.text);
    auto result = resolve(texts({{bad.key, bad.text}}));
    ASSERT_TRUE(std::holds_alternative<UsageError>(result));
    const UsageError& error = std::get<UsageError>(result);
    EXPECT_EQ(error.option, spec_of(bad.key).name);
    EXPECT_EQ(error.value, bad.text);
    EXPECT_NE(error.reason.find(bad.reason_part), std::string::npos) << error.reason;
  }
}

// The edges themselves are inside: a latitude of 90, a cant of 180, an azimuth of 360, and a
// look angle of 89.
TEST(CaseOptions, AnglesAtTheirLimits) {
  const ResolvedCase c = resolved(texts({{Key::latitude, "-90"},
                                         {Key::azimuth, "360 deg"},
                                         {Key::cant, "-10800 MOA"},
                                         {Key::look_angle, "-89"}}));
  EXPECT_EQ(c.record.physics.latitude_deg, -90);
  EXPECT_EQ(c.record.physics.azimuth_deg, 360);
  EXPECT_EQ(c.record.physics.cant_deg, -180);
  EXPECT_EQ(c.record.physics.look_angle_deg, -89);
}

// The engine's check decides, and names the option: 40 degrees of elevation (2400 minutes) up a
// 60 degree slope is past the vertical; zeroed, the elevation is the first trial's, on a level
// line.
TEST(CaseOptions, TheElevationWithTheLookAngleStaysShortOfTheVertical) {
  const auto error = [](const CaseTexts& t) { return std::get<UsageError>(resolve(t)); };
  const UsageError steep =
      error(texts({{Key::elevation, "2400"}, {Key::look_angle, "60"}, {Key::zero, "0"}}));
  EXPECT_EQ(steep.option, "elevation");
  EXPECT_EQ(steep.value, "2400");
  EXPECT_EQ(steep.reason,
            "with the look angle of 60 degrees, must be less than 90 degrees (5400 minutes) "
            "either way");
  resolved(texts({{Key::elevation, "2400"}, {Key::look_angle, "60"}}));
  resolved(texts({{Key::elevation, "1799"}, {Key::look_angle, "60"}, {Key::zero, "0"}}));
  // A lone latitude of the defaults of a cases file is held to its range all the same.
  const auto defaults = resolve(texts({{Key::latitude, "91"}}), false);
  ASSERT_TRUE(std::holds_alternative<UsageError>(defaults));
  EXPECT_EQ(std::get<UsageError>(defaults).reason, "beyond 90 degrees either way");
  EXPECT_TRUE(
      std::holds_alternative<ResolvedCase>(resolve(texts({{Key::azimuth, "-360"}}), false)));
}

// With its drag table: one the run cannot use is the drag option's fault; a muzzle beyond the
// table's last Mach number the velocity's, or the drag option's when the velocity is the
// default. At 59 F sound goes 1120.269 ft/s: 15000 ft/s is Mach 13.3896 (G7 ends at 5), 2800
// ft/s Mach 2.49940.
TEST(CaseOptions, CheckedWithTheDragTable) {
  const DragTable g7 = load_drag_table(std::filesystem::path(KV_SOURCE_DIR) / "data" / "KvG7.DAT");
  const CaseTexts fast = texts({{Key::drag, "G7"}, {Key::velocity, "15000"}});
  const auto error = check_with_table(resolved(fast), fast, g7);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->option, "velocity");
  EXPECT_EQ(error->value, "15000");
  EXPECT_EQ(error->reason, "Mach 13.3896 at 59 F, beyond the drag table's last Mach number (5)");
  EXPECT_FALSE(check_with_table(resolved(texts({})), texts({}), g7));

  const std::vector<DragPair> short_pairs{{0, 0.2}, {2, 0.3}};
  const DragTable short_table = DragTable::from_pairs(short_pairs);
  const CaseTexts from_file = texts({{Key::drag_file, "short.dat"}});
  const auto beyond = check_with_table(resolved(from_file), from_file, short_table);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->option, "drag-file");
  EXPECT_EQ(beyond->value, "short.dat");
  EXPECT_EQ(beyond->reason,
            "the muzzle velocity of 2800 ft/s is Mach 2.4994 at 59 F, beyond the drag table's "
            "last Mach number (2)");
  // The velocity at the powder temperature is not known yet: the computation checks it.
  const CaseTexts powder = texts({{Key::powder_sensitivity, "1"}, {Key::velocity, "15000"}});
  EXPECT_FALSE(check_with_table(resolved(powder), powder, g7));

  const std::vector<DragPair> flat_pairs{{0, 0.2}, {1, 0.3}, {1, 0.4}};
  const DragTable flat = DragTable::from_pairs(flat_pairs);
  const auto unusable = check_with_table(resolved(texts({})), texts({}), flat);
  ASSERT_TRUE(unusable);
  EXPECT_EQ(unusable->option, "drag");
  EXPECT_EQ(unusable->value, "G1");
  EXPECT_EQ(unusable->reason, "the Mach numbers must increase strictly: pair 3 (1) follows 1");
}

// An effect that needs another option names the missing one, in a whole case; the defaults of
// a cases file may lack it, since the file's cells can give it.
TEST(CaseOptions, EffectsNameTheOptionTheyLack) {
  struct Lacking {
    std::initializer_list<std::pair<Key, const char*>> cells;
    Key given;
    const char* missing;
  };
  for (const Lacking& c : {
           Lacking{{{Key::azimuth, "90"}}, Key::azimuth, "--latitude"},
           Lacking{{{Key::latitude, "45"}}, Key::latitude, "--azimuth"},
           Lacking{{{Key::twist, "10"}, {Key::length, "1.2"}, {Key::weight, "168"}},
                   Key::twist,
                   "--diameter"},
           Lacking{{{Key::twist, "10"}, {Key::diameter, "0.308"}, {Key::weight, "168"}},
                   Key::twist,
                   "--length"},
           Lacking{{{Key::twist, "10"}, {Key::diameter, "0.308"}, {Key::length, "1.2"}},
                   Key::twist,
                   "--weight"},
           Lacking{
               {{Key::powder_temperature, "20"}}, Key::powder_temperature, "--powder-sensitivity"},
           Lacking{{{Key::velocity_temperature, "70"}, {Key::powder_temperature, "20"}},
                   Key::powder_temperature,
                   "--powder-sensitivity"},
           Lacking{{{Key::velocity_temperature, "70"}},
                   Key::velocity_temperature,
                   "--powder-sensitivity"},
       }) {
    const CaseTexts t = texts(c.cells);
    auto result = resolve(t);
    ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << c.missing;
    const UsageError& error = std::get<UsageError>(result);
    EXPECT_EQ(error.option, spec_of(c.given).name);
    EXPECT_EQ(error.reason, std::string("given without ") + c.missing);
    EXPECT_TRUE(std::holds_alternative<ResolvedCase>(resolve(t, false))) << c.missing;
  }
}

// Each effect sets only its own inputs, in the engine's units; a twist fills the bullet in.
TEST(CaseOptions, EffectsInTheEnginesUnits) {
  const ResolvedCase none = resolved(CaseTexts{});
  EXPECT_FALSE(none.effects.look_angle);
  EXPECT_FALSE(none.effects.cant);
  EXPECT_FALSE(none.effects.powder);
  EXPECT_TRUE(is_level_shot(none.record.physics));
  EXPECT_EQ(none.record.physics.spin.twist_in, 0);

  const ResolvedCase c = resolved(texts({{Key::look_angle, "-30 MOA"},
                                         {Key::cant, "17.453292519943297 mil"},
                                         {Key::latitude, "45"},
                                         {Key::azimuth, "90"},
                                         {Key::twist, "-25.4 cm"},
                                         {Key::diameter, "7.82 mm"},
                                         {Key::length, "3.048cm"},
                                         {Key::weight, "10 g"}}));
  EXPECT_TRUE(c.effects.look_angle);
  EXPECT_EQ(c.record.physics.look_angle_deg, -0.5);
  EXPECT_TRUE(c.effects.cant);
  EXPECT_NEAR(c.record.physics.cant_deg, 1, 1e-15);
  EXPECT_TRUE(c.record.physics.coriolis);
  EXPECT_EQ(c.record.physics.latitude_deg, 45);
  EXPECT_EQ(c.record.physics.azimuth_deg, 90);
  EXPECT_NEAR(c.record.physics.spin.twist_in, -10, 1e-14);
  EXPECT_NEAR(c.record.physics.spin.diameter_in, 0.30787401574803148, 1e-16);
  EXPECT_NEAR(c.record.physics.spin.length_in, 1.2, 1e-15);
  EXPECT_NEAR(c.record.physics.spin.weight_gr, 154.32358352941432, 1e-12);

  // A diameter and a length without a twist: checked, and no spin.
  const ResolvedCase bullet = resolved(texts({{Key::diameter, "0.308"}, {Key::length, "1.2"}}));
  EXPECT_EQ(bullet.record.physics.spin.twist_in, 0);
  EXPECT_EQ(bullet.record.physics.spin.diameter_in, 0);
  // A look angle and a cant of 0 are given, and the shot stays level.
  const ResolvedCase zero = resolved(texts({{Key::look_angle, "0"}, {Key::cant, "0 mil"}}));
  EXPECT_TRUE(zero.effects.look_angle);
  EXPECT_TRUE(zero.effects.cant);
  EXPECT_TRUE(is_level_shot(zero.record.physics));
}

// The velocity at the powder temperature, by hand: 2800 + 1.5 x (20 - 59) = 2741.5, and with
// -10 C (14 F) against 15 C (59 F) at 0.5 m/s/C: 2800 - 45 x 0.5 x 1.822688830562846.
TEST(CaseOptions, PowderTemperatureChecksTheVelocityItGives) {
  ResolvedCase c =
      resolved(texts({{Key::powder_sensitivity, "1.5"}, {Key::powder_temperature, "20"}}));
  ASSERT_TRUE(c.effects.powder);
  EXPECT_EQ(c.effects.powder->sensitivity, 1.5);
  EXPECT_EQ(c.effects.powder->reference, 59);
  EXPECT_EQ(c.effects.powder->velocity, 2800);
  EXPECT_EQ(c.record.physics.muzzle_velocity_fps, 2800);  // worked out with the case
  apply_field_conditions(c);
  apply_powder_temperature(c);
  EXPECT_EQ(c.record.physics.muzzle_velocity_fps, 2741.5);
  EXPECT_EQ(c.effects.powder->muzzle_velocity, 2741.5);

  ResolvedCase metric = resolved(texts({{Key::powder_sensitivity, "0.5 m/s/C"},
                                        {Key::powder_temperature, "-10 C"},
                                        {Key::velocity_temperature, "15C"}}));
  apply_powder_temperature(metric);
  EXPECT_NEAR(metric.record.physics.muzzle_velocity_fps, 2800 - 45 * 0.5 * 1.822688830562846, 1e-9);

  // Unless given, the powder is at the air temperature: 2800 + 2 x (95 - 59).
  ResolvedCase air = resolved(texts({{Key::powder_sensitivity, "2"}, {Key::temperature, "95"}}));
  apply_powder_temperature(air);
  EXPECT_EQ(air.record.physics.muzzle_velocity_fps, 2872);
  EXPECT_EQ(air.effects.powder->temperature, 95);

  // Known before the field conditions: a velocity not above 0 is a usage error.
  for (const CaseTexts& t :
       {texts({{Key::powder_sensitivity, "40"}, {Key::powder_temperature, "-11"}}),
        texts({{Key::powder_sensitivity, "-40"}, {Key::temperature, "129"}}),
        texts({{Key::powder_sensitivity, "1e308"}, {Key::powder_temperature, "1e308"}})}) {
    auto result = resolve(t);
    ASSERT_TRUE(std::holds_alternative<UsageError>(result));
    EXPECT_EQ(std::get<UsageError>(result).option, "powder-sensitivity");
  }
  // 2800 + 40 x (-11 - 59) is exactly 0; -10.975 F leaves 1 ft/s.
  EXPECT_NE(std::get<UsageError>(
                resolve(texts({{Key::powder_sensitivity, "40"}, {Key::powder_temperature, "-11"}})))
                .reason.find("of 0 ft/s"),
            std::string::npos);
  ResolvedCase slow =
      resolved(texts({{Key::powder_sensitivity, "40"}, {Key::powder_temperature, "-10.975"}}));
  apply_powder_temperature(slow);
  EXPECT_NEAR(slow.record.physics.muzzle_velocity_fps, 1, 1e-9);

  // The field temperature worked out from the altitude only comes with the case: 30000 ft is
  // 59 - 0.003566 x 30000 = -47.98 F, and 2800 + 40 x (-47.98 - 59) is below 0.
  // The engine's check refuses it as a computation failure.
  ResolvedCase high = resolved(texts({{Key::powder_sensitivity, "40"}, {Key::altitude, "30000"}}));
  apply_field_conditions(high);
  EXPECT_NEAR(high.record.physics.temperature_f, -47.98, 1e-3);
  const DragTable g1 = load_drag_table(std::filesystem::path(KV_SOURCE_DIR) / "data" / "KvG1.DAT");
  const CaseReport report = compute_case(1, high, g1, false);
  ASSERT_TRUE(report.error);
  EXPECT_EQ(report.error->code, ErrorCode::illegal_argument);
  EXPECT_EQ(report.error->place, Place::case_inputs);
  EXPECT_EQ(report.error->detail.rfind("muzzle_velocity_fps -", 0), 0u) << report.error->detail;
  EXPECT_NE(report.error->detail.find(": must be above 0"), std::string::npos);
  EXPECT_TRUE(report.rows.empty());
}

TEST(CaseOptions, ContradictionsAreUsageErrors) {
  for (const CaseTexts& t : {texts({{Key::density_ratio, "0.9"}, {Key::altitude, "1000"}}),
                             texts({{Key::density_ratio, "1"}, {Key::standard_humidity, "0"}}),
                             texts({{Key::drag, "G7"}, {Key::drag_file, "my.dat"}}),
                             texts({{Key::yards, ""}, {Key::meters, ""}}),
                             texts({{Key::standard, ""}, {Key::icao, ""}})}) {
    EXPECT_TRUE(std::holds_alternative<UsageError>(resolve(t)));
  }
  // A yes/no cell may say no: yards=0 is meters.
  EXPECT_EQ(resolved(texts({{Key::yards, "0"}})).record.physics.unit, RangeUnit::meters);
  EXPECT_EQ(resolved(texts({{Key::icao, "no"}})).record.physics.atmosphere,
            StandardAtmosphere::army_standard_metro);
}

// A case's own density ratio replaces the defaults' field conditions, and the other way round;
// every other cell simply wins over its default.
TEST(CaseOptions, MergeLetsACaseChooseItsAir) {
  const CaseTexts field_defaults = texts({{Key::altitude, "5000"}, {Key::velocity, "3000"}});
  const CaseTexts with_ratio = merge(field_defaults, texts({{Key::density_ratio, "0.9"}}));
  EXPECT_FALSE(with_ratio[Key::altitude]);
  EXPECT_EQ(with_ratio[Key::velocity]->text, "3000");
  EXPECT_TRUE(std::holds_alternative<ResolvedCase>(resolve(with_ratio)));

  const CaseTexts ratio_defaults = texts({{Key::density_ratio, "0.9"}, {Key::drag, "G7"}});
  const CaseTexts with_field =
      merge(ratio_defaults, texts({{Key::humidity, "20"}, {Key::drag_file, "x.dat"}}));
  EXPECT_FALSE(with_field[Key::density_ratio]);
  EXPECT_FALSE(with_field[Key::drag]);
  EXPECT_EQ(with_field[Key::drag_file]->text, "x.dat");

  const CaseTexts meters = merge(texts({{Key::meters, ""}}), texts({{Key::yards, "1"}}));
  EXPECT_EQ(resolved(meters).record.physics.unit, RangeUnit::yards);
}

// The ratio and the field temperature as the air-density dialogue computes them for the same
// answers. The expected singles come from the independent reference model of that dialogue
// (tests/e2e/reference/atmosphere_ref.py), not from this code.
TEST(FieldConditions, RatioIsTheDialoguesExactSingle) {
  struct Case {
    std::initializer_list<std::pair<Key, const char*>> cells;
    float ratio;
    float temperature;
  };
  const Case cases[] = {
      // The defaults do not give exactly 1: the station pressure is derived from the altitude.
      {{{Key::altitude, "0"}}, 0x1.fffffcp-1f, 0x1.d8p+5f},
      {{{Key::altitude, "5000"}}, 0x1.b9b59ep-1f, 0x1.495c2ap+5f},
      {{{Key::altitude, "2000"},
        {Key::field_temperature, "40"},
        {Key::sea_level_pressure, "30.1"},
        {Key::humidity, "20"}},
       0x1.f9f03cp-1f,
       40},
      {{{Key::altitude, "3000"},
        {Key::field_temperature, "90"},
        {Key::station_pressure, "25.5"},
        {Key::humidity, "50"}},
       0x1.9eeadep-1f,
       90},
      {{{Key::standard_pressure, "29.921"}, {Key::standard_humidity, "0"}, {Key::altitude, "1000"}},
       0x1.f12980p-1f,
       0x1.bb78d6p+5f},
      {{{Key::altitude, "-500"}, {Key::field_temperature, "100"}, {Key::humidity, "100"}},
       0x1.d9d482p-1f,
       100},
  };
  for (const Case& c : cases) {
    ResolvedCase r = resolved(texts(c.cells));
    apply_field_conditions(r);
    EXPECT_EQ(r.record.physics.density_ratio, static_cast<double>(c.ratio));
    EXPECT_EQ(r.record.physics.temperature_f, static_cast<double>(c.temperature));
  }
  // A trajectory temperature given with field conditions is kept.
  ResolvedCase r = resolved(texts({{Key::altitude, "5000"}, {Key::temperature, "70"}}));
  apply_field_conditions(r);
  EXPECT_EQ(r.record.physics.temperature_f, 70);
  EXPECT_EQ(r.record.physics.density_ratio, static_cast<double>(0x1.b9b59ep-1f));
}

// An altitude too high for the sea-level pressure is a real power of a negative number in the
// dialogue: error 5, a failure of the computation rather than a usage error.
TEST(FieldConditions, FaultsAreTheDialoguesErrors) {
  ResolvedCase r = resolved(texts({{Key::altitude, "200000"}}));
  try {
    apply_field_conditions(r);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.code, ErrorCode::illegal_argument);
    EXPECT_EQ(error.place, Place::default_pressure);
  }
}

}  // namespace
}  // namespace kv::rangecard

namespace kv::rangecard {
namespace {

CaseTexts shot_texts(std::initializer_list<std::pair<Key, const char*>> cells) {
  CaseTexts result;
  for (const auto& [key, text] : cells)
    result[key] = Cell{text, {}};
  return result;
}

ResolvedCase shot_resolved(const CaseTexts& t) {
  auto result = resolve(t);
  if (auto* error = std::get_if<UsageError>(&result))
    ADD_FAILURE() << error->option << " '" << error->value << "': " << error->reason;
  return std::get<ResolvedCase>(result);
}

// Each whole-shot option in the engine's units and the reports' records, by hand.
TEST(WholeShotOptions, InTheEnginesUnits) {
  const ResolvedCase none = shot_resolved(CaseTexts{});
  EXPECT_FALSE(none.shot.zero_day);
  EXPECT_TRUE(none.shot.winds.empty());
  EXPECT_FALSE(none.shot.marks);
  EXPECT_EQ(none.record.physics, start_up_case());

  const ResolvedCase c = shot_resolved(shot_texts({{Key::wind, "0:10mph@9, 200 m:5mph@6"},
                                                   {Key::energy_floor, "1356 J"},
                                                   {Key::weight, "150"},
                                                   {Key::point_blank, "20 cm"},
                                                   {Key::danger_space, "1.5 m"},
                                                   {Key::at, "300"},
                                                   {Key::target_speed, "10 km/h left"},
                                                   {Key::zero_look_angle, "-5"},
                                                   {Key::zero_density_ratio, "0.9"}}));
  const TrajectoryInputs& in = c.record.physics;
  // From 9 o'clock a wind blows to the right; from 6 it is a tail wind. The zones are the
  // whole wind: the start-up case's 10 mph cross wind is gone.
  EXPECT_EQ(in.cross_wind_mph, 0);
  ASSERT_EQ(in.wind_zone_count, 2);
  EXPECT_EQ(in.wind_zones[0].cross_wind_mph, 10);
  EXPECT_EQ(in.wind_zones[0].range_wind_mph, 0);
  EXPECT_EQ(in.wind_zones[1].start_yd_or_m, 200 / 0.9144);
  EXPECT_EQ(in.wind_zones[1].range_wind_mph, 5);
  EXPECT_EQ(c.shot.winds.size(), 2u);
  EXPECT_TRUE(c.shot.marks);  // the energy floor asks for them
  EXPECT_NEAR(*c.shot.energy_floor_ftlb, 1356 / 1.3558179483314004, 1e-12);
  EXPECT_EQ(*c.shot.point_blank_in, 20 / 2.54);
  EXPECT_EQ(*c.shot.danger_height_in, 1.5 / 0.0254);
  EXPECT_EQ(c.shot.danger_at_yd_or_m, 300);
  EXPECT_EQ(*c.shot.target_speed_mph, -10 / 1.609344);
  ASSERT_TRUE(c.shot.zero_day);
  EXPECT_EQ(in.zero.look_angle_deg, -5);
  EXPECT_EQ(in.zero.density_ratio, 0.9);

  // A twist turns the jump on with the spin drift; a vertical wind is the case's own.
  const ResolvedCase spun = shot_resolved(shot_texts({{Key::twist, "10"},
                                                      {Key::diameter, "0.308"},
                                                      {Key::length, "1.2"},
                                                      {Key::weight, "168"},
                                                      {Key::vertical_wind, "-2 m/s"}}));
  EXPECT_TRUE(spun.record.physics.aerodynamic_jump);
  EXPECT_EQ(spun.record.physics.vertical_wind_mph, -2 / 0.44704);
  EXPECT_TRUE(spun.shot.vertical_wind);
}

// What a whole-shot option lacks or contradicts, named by the option, as a usage error.
TEST(WholeShotOptions, WhatTheyLackOrContradictNamesTheOption) {
  struct Bad {
    std::initializer_list<std::pair<Key, const char*>> cells;
    Key named;
    const char* reason;
  };
  for (const Bad& bad : {
           Bad{{{Key::wind, "0:5mph@3"}, {Key::cross_wind, "4"}},
               Key::cross_wind,
               "given with --wind (give each zone its own wind)"},
           Bad{{{Key::wind, "0:5mph@3"}, {Key::vertical_wind, "1"}},
               Key::vertical_wind,
               "given with --wind (give each zone its own wind)"},
           Bad{{{Key::wind, "0:5mph@east"}},
               Key::wind,
               "'east': not a direction (a clock position 0 to 12, H:MM, or deg, MOA, mil)"},
           Bad{{{Key::energy_floor, "1000"}}, Key::energy_floor, "given without --weight"},
           Bad{{{Key::energy_floor, "0"}, {Key::weight, "150"}},
               Key::energy_floor,
               "must be above 0"},
           Bad{{{Key::danger_space, "1m"}}, Key::danger_space, "given without --at"},
           Bad{{{Key::at, "300"}}, Key::at, "given without --danger-space"},
           Bad{{{Key::at, "100001"}, {Key::danger_space, "1m"}},
               Key::at,
               "must be above 0 and at most 100000 range units"},
           Bad{{{Key::point_blank, "-8in"}}, Key::point_blank, "must be above 0"},
           Bad{{{Key::point_blank, "8 yd"}},
               Key::point_blank,
               "not a number with a known unit (in, cm, mm, m, ft)"},
           Bad{{{Key::target_speed, "-5mph right"}},
               Key::target_speed,
               "a negative speed with a direction"},
           Bad{{{Key::zero_temperature, "20"}, {Key::zero, "0"}},
               Key::zero_temperature,
               "given without a zero (--zero is 0)"},
           Bad{{{Key::zero_temperature, "-500"}},
               Key::zero_temperature,
               "at or below absolute zero"},
           Bad{{{Key::zero_humidity, "101"}}, Key::zero_humidity, "outside 0 to 100 percent"},
           Bad{{{Key::zero_pressure, "0"}}, Key::zero_pressure, "must be above 0"},
           Bad{{{Key::zero_density_ratio, "0.9"}, {Key::zero_pressure, "25"}},
               Key::zero_density_ratio,
               "given with --zero-pressure"},
           Bad{{{Key::zero_density_ratio, "-1"}}, Key::zero_density_ratio, "must not be below 0"},
           Bad{{{Key::zero_powder_temperature, "40"}},
               Key::zero_powder_temperature,
               "given without --powder-sensitivity"},
           Bad{{{Key::zero_look_angle, "90"}},
               Key::zero_look_angle,
               "beyond 89 degrees either way"},
           Bad{{{Key::marks, "maybe"}},
               Key::marks,
               "not a yes/no value (1, 0, true, false, yes, no)"},
       }) {
    auto result = resolve(shot_texts(bad.cells));
    ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << bad.reason;
    const UsageError& error = std::get<UsageError>(result);
    EXPECT_EQ(error.option, spec_of(bad.named).name) << bad.reason;
    EXPECT_EQ(error.reason, bad.reason);
  }
}

// A case's zones replace the command line's single winds and the other way round, as a case's
// density ratio replaces the defaults' field.
TEST(WholeShotOptions, MergeLetsACaseChooseItsWind) {
  const CaseTexts single = shot_texts({{Key::cross_wind, "5"}, {Key::range_wind, "-3"}});
  const CaseTexts zoned = merge(single, shot_texts({{Key::wind, "0:5mph@3"}}));
  EXPECT_FALSE(zoned[Key::cross_wind]);
  EXPECT_FALSE(zoned[Key::range_wind]);
  EXPECT_TRUE(std::holds_alternative<ResolvedCase>(resolve(zoned)));
  const CaseTexts back =
      merge(shot_texts({{Key::wind, "0:5mph@3"}}), shot_texts({{Key::cross_wind, "2"}}));
  EXPECT_FALSE(back[Key::wind]);
  const CaseTexts zero_field = merge(shot_texts({{Key::zero_density_ratio, "0.9"}}),
                                     shot_texts({{Key::zero_altitude, "0"}}));
  EXPECT_FALSE(zero_field[Key::zero_density_ratio]);
}

}  // namespace
}  // namespace kv::rangecard
