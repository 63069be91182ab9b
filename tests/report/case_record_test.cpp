/*
 * Checks the step between the typed answers of a case and its physics, in both directions: answers
 * choose the unit, label and atmosphere, and a record built from physics gets the answers that
 * would have chosen them. It also fixes how a temperature is shortened for display and how an
 * overflow there is reported.
 */
#include "report/case_record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kovalt/error.hpp"
#include "report/report_places.hpp"

namespace kv {
namespace {

// This is 1 / 0.3048 as a double, compared exactly below.
const double METER_IN_FEET = 3.280839895013123;

TEST(RangeUnit, OnlyExactYChoosesYards) {
  struct Case {
    const char* answer;
    const char* label;
    double feet;
  };
  // Anything but a lone Y or y means meters, even "YARDS", "Y " with its trailing space, or an
  // empty answer.
  const Case cases[] = {
      {"Y", "(YARDS)", 3},
      {"y", "(YARDS)", 3},
      {"M", "(METERS)", METER_IN_FEET},
      {"m", "(METERS)", METER_IN_FEET},
      {"YARDS", "(METERS)", METER_IN_FEET},
      {"yes", "(METERS)", METER_IN_FEET},
      {"Y ", "(METERS)", METER_IN_FEET},
      {"", "(METERS)", METER_IN_FEET},
  };
  for (const Case& c : cases) {
    CaseInputs inputs;
    inputs.units_answer = c.answer;
    derive_units_and_atmosphere(inputs);
    EXPECT_EQ(inputs.unit_label, c.label) << '"' << c.answer << '"';
    EXPECT_EQ(feet_per_unit(inputs.physics.unit), c.feet) << '"' << c.answer << '"';
  }
}

TEST(AtmosphereAnswer, OnlyExactIChoosesIcao) {
  struct Case {
    const char* answer;
    bool icao;
  };
  const Case cases[] = {{"I", true},  {"i", true},  {"S", false},
                        {"s", false}, {"X", false}, {"ICAO", false}};
  for (const Case& c : cases) {
    CaseInputs inputs;
    inputs.atmosphere_answer = c.answer;
    // The opposite of what the answer chooses, so that the derivation shows.
    inputs.physics.atmosphere =
        c.icao ? StandardAtmosphere::army_standard_metro : StandardAtmosphere::icao;
    derive_units_and_atmosphere(inputs);
    EXPECT_EQ(inputs.physics.atmosphere,
              c.icao ? StandardAtmosphere::icao : StandardAtmosphere::army_standard_metro)
        << c.answer;
  }
}

// A record made from its physics answers as the dialogue would have been answered for the same
// unit and atmosphere, so that every report reads it as it reads a typed one.
TEST(DerivedAnswers, ChooseTheUnitAndTheAtmosphereOfThePhysics) {
  struct Case {
    RangeUnit unit;
    StandardAtmosphere atmosphere;
    const char* units_answer;
    const char* atmosphere_answer;
    const char* label;
  };
  const Case cases[] = {
      {RangeUnit::yards, StandardAtmosphere::army_standard_metro, "Y", "S", "(YARDS)"},
      {RangeUnit::meters, StandardAtmosphere::icao, "M", "I", "(METERS)"},
  };
  for (const Case& c : cases) {
    CaseInputs record;
    record.physics.unit = c.unit;
    record.physics.atmosphere = c.atmosphere;
    // Copied beforehand to show that derive_answers fills in the texts and leaves the physics as
    // it was.
    const TrajectoryInputs physics = record.physics;
    derive_answers(record);
    EXPECT_EQ(record.units_answer, c.units_answer);
    EXPECT_EQ(record.atmosphere_answer, c.atmosphere_answer);
    EXPECT_EQ(record.unit_label, c.label);
    EXPECT_EQ(record.physics, physics);
  }
}

TEST(ShownTemperature, CutDownToATenthTowardsMinusInfinity) {
  struct Case {
    double temperature;
    double shown;
  };
  // Rounding goes down, not towards zero: -3.25 becomes -32.5 tenths, then -33, shown as -3.3.
  const Case cases[] = {{59.95, 59.9}, {-3.25, -3.3}, {59, 59}, {-0.01, -0.1}};
  for (const Case& c : cases)
    EXPECT_EQ(shown_temperature(c.temperature), c.shown) << c.temperature;
  // Ten times 1e308 exceeds the double range. Catching the error here lets both its code and its
  // place be checked.
  try {
    shown_temperature(1e308);
    ADD_FAILURE() << "no error";
  } catch (const Error& stop) {
    EXPECT_EQ(stop.code, ErrorCode::overflow);
    EXPECT_EQ(stop.place, report_place::temperature);
  }
}

}  // namespace
}  // namespace kv
