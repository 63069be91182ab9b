#include "kovalt/air_density.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "kovalt/error.hpp"
#include "kovalt/number_format.hpp"

namespace kv {
namespace {

const StandardConditions START;

float start_density() {
  return moist_air_density(START.standard_pressure_inhg, START.standard_temperature_f,
                           START.standard_humidity_pct);
}

// The field condition the dialogue builds from the start standard when the user accepts every
// default offered except the ones given here.
EnvironmentalConditions field_at(float altitude, std::optional<float> temperature = {},
                                 std::optional<float> humidity = {}) {
  EnvironmentalConditions field;
  field.altitude_ft = altitude;
  field.field_temperature_f =
      temperature.value_or(default_field_temperature(START.standard_temperature_f, altitude));
  field.sea_level_pressure_inhg = START.standard_pressure_inhg;
  field.absolute_pressure_inhg = default_absolute_pressure(field.sea_level_pressure_inhg, altitude);
  field.field_humidity_pct = humidity.value_or(START.standard_humidity_pct);
  return field;
}

std::string shown(float ratio) {
  NumericFormat format("#.#####");  // the ratio as atmosphere shows it
  return format_next(format, ratio);
}

TEST(AirDensityModel, FieldEqualToStandardGivesExactlyOne) {
  EnvironmentalConditions field;
  field.absolute_pressure_inhg = START.standard_pressure_inhg;
  field.field_temperature_f = START.standard_temperature_f;
  field.field_humidity_pct = START.standard_humidity_pct;
  field.sea_level_pressure_inhg = -7;  // not part of the density
  field.altitude_ft = 1e6f;            // not part of the density
  EXPECT_EQ(air_density_ratio(start_density(), field), 1.0f);
}

// Expected values worked out from the stated steps with single rounding after each stored
// step; the rounded column is the ratio as the dialogue shows it.
TEST(AirDensityModel, ReferenceCasesWithDefaultsAccepted) {
  struct Case {
    float altitude;
    std::optional<float> temperature, humidity;
    float default_temperature, absolute_pressure, ratio;
    const char* ratio_shown;
  };
  const Case cases[] = {
      {0, {}, {}, 59.0f, 29.527997970581055f, 0.9999998807907104f, "1.00000"},
      {1000, {}, {}, 55.43400192260742f, 28.472524642944336f, 0.9713614583015442f, "0.97136"},
      {5000, {}, {}, 41.17000198364258f, 24.55136489868164f, 0.8627137541770935f, "0.86271"},
      {5000, 40, 50, 41.17000198364258f, 24.55136489868164f, 0.8657808303833008f, "0.86578"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.altitude);
    EXPECT_EQ(default_field_temperature(START.standard_temperature_f, c.altitude),
              c.default_temperature);
    const EnvironmentalConditions field = field_at(c.altitude, c.temperature, c.humidity);
    EXPECT_EQ(field.absolute_pressure_inhg, c.absolute_pressure);
    const float ratio = air_density_ratio(start_density(), field);
    EXPECT_EQ(ratio, c.ratio);
    EXPECT_EQ(shown(ratio), c.ratio_shown);
  }
}

// Single rounding after every stored step, each constant in its stated precision: warm
// saturated air is where a constant held in the wrong precision shows in the last bit.
TEST(AirDensityModel, DensityIsExactToTheBit) {
  struct Case {
    float p, t, u, density;
  };
  const Case cases[] = {
      {29.528f, 59, 78, 0.0023340596817433834f},
      {30, 80, 100, 0.002260854234918952f},
      {25, 120, 78, 0.0017051025060936809f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(moist_air_density(c.p, c.t, c.u), c.density) << c.p << " " << c.t << " " << c.u;
}

TEST(AirDensityModel, DryAirRatioIsPressureOverTemperatureRatio) {
  const float p0 = 29.528f, t0 = 59, p = 25, t = 20;
  EnvironmentalConditions field;
  field.absolute_pressure_inhg = p;
  field.field_temperature_f = t;
  field.field_humidity_pct = 0;
  const float ratio = air_density_ratio(moist_air_density(p0, t0, 0), field);
  auto kelvin = [](float f) { return (double{f} - 32) * 0.5555556 + double{273.15f}; };
  const double dry = (double{p} * kelvin(t0)) / (double{p0} * kelvin(t));
  EXPECT_NEAR(ratio, dry, dry * 3e-7);  // three single roundings apart at most
  EXPECT_NE(ratio, air_density_ratio(moist_air_density(p0, t0, 78), field));
}

TEST(AirDensityModel, SaturationVapourPressureAtFreezingAndJustAboveTheOffset) {
  // Just above the offset the exponent is hugely negative and the pressure underflows to 0.
  EXPECT_EQ(saturation_vapour_pressure(-395.0f), 0.0f);
  EXPECT_GT(moist_air_density(29.528f, -395.0f, 78), 0.0f);
  // At 32 deg F it is the factor itself.
  EXPECT_EQ(saturation_vapour_pressure(32), static_cast<float>(SATURATION_FACTOR));
}

TEST(AirDensityModel, ArithmeticFaultsStopWithTheirNumberAndPlace) {
  struct Case {
    const char* what;
    std::function<void()> run;
    ErrorCode code;
    Place place;
  };
  EnvironmentalConditions zero_pressure = field_at(0);
  zero_pressure.absolute_pressure_inhg = 0;
  // The single whose Celsius value comes out exactly -237.7.
  const float at_offset = -395.8599853515625f;
  const Case cases[] = {
      {"standard pressure 0", [] { moist_air_density(0, 59, 78); }, ErrorCode::division_by_zero,
       Place::standard_density},
      {"standard at -237.7 C", [&] { moist_air_density(29.528f, at_offset, 78); },
       ErrorCode::division_by_zero, Place::standard_density},
      {"standard below -237.7 C", [] { moist_air_density(29.528f, -436, 78); }, ErrorCode::overflow,
       Place::standard_density},
      {"absolute pressure 0", [&] { air_density_ratio(start_density(), zero_pressure); },
       ErrorCode::division_by_zero, Place::field_density},
      {"standard density 0", [] { air_density_ratio(0, field_at(0)); }, ErrorCode::division_by_zero,
       Place::field_density},
      {"field below -237.7 C", [] { air_density_ratio(start_density(), field_at(0, -436)); },
       ErrorCode::overflow, Place::field_density},
      {"negative sea level", [] { default_absolute_pressure(-1, 0); }, ErrorCode::illegal_argument,
       Place::default_pressure},
      {"altitude too high", [] { default_absolute_pressure(29.528f, 200000); },
       ErrorCode::illegal_argument, Place::default_pressure},
      {"sea level beyond single", [] { default_absolute_pressure(3e38f, 0); }, ErrorCode::overflow,
       Place::default_pressure},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << ": no stop";
    } catch (const Error& stop) {
      EXPECT_EQ(stop.code, c.code) << c.what;
      EXPECT_EQ(stop.place, c.place) << c.what;
    }
  }
}

TEST(AirDensityModel, OutOfRangeInputsAreComputedLikeAnyOther) {
  // Humidity above 100 %, negative altitude: no stop, and the expected direction.
  EXPECT_LT(moist_air_density(29.528f, 59, 150), moist_air_density(29.528f, 59, 100));
  EXPECT_GT(default_absolute_pressure(29.528f, -1000), 29.528f);
}

}  // namespace
}  // namespace kv
