/*
 * Checks how text with an optional unit becomes a number in the program's working units, and how
 * working values, offsets and scope clicks turn back into the units shown. Text goes through
 * parse_double or parse_single, which throw BadValue on refusal; parse_click and output_units
 * instead return a variant holding either the result or the error. Most tests walk a table of
 * texts with expected values worked out from the unit definitions, and compare bit for bit unless
 * a tolerance is given. The tests share no state and need no order; reason_of turns a refusal into
 * text to compare, and unit_texts builds the option array that output_units reads.
 */
#include "rangecard/quantity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "kovalt/parse_number.hpp"
#include "numbers/checked.hpp"

namespace kv::rangecard {
namespace {

// A bare number converts as a typed answer does: the same text, the same bits.
TEST(Quantity, BareNumbersConvertAsTheDialogueDoes) {
  // The texts cover signs, a missing digit on either side of the point, D as exponent letter
  // (2.5D-2 is 0.025), more digits than a double can hold, and blanks around the number. 1E-320 is
  // subnormal as a double and too small for a single.
  for (const char* text :
       {"2800", "0.4", "1.5", "-5", "+3", ".5", "5.", "1e3", "2.5D-2", "0.1234567890123456789",
        "123456789012345678901234", "1E-320", " 42 ", "\t7"}) {
    SCOPED_TRACE(text);
    // The reference is the path through parse_number and the checked conversions. The comparison
    // below is exact, so a second parser that differed in the last bit would fail here.
    const double expected = checked::to_double(parse_number(text), Place::none);
    EXPECT_EQ(parse_double(text, Quantity::plain), expected);
    EXPECT_EQ(parse_single(text, Quantity::plain),
              checked::to_single(parse_number(text), Place::none));
  }
}

// A text must be used up entirely by a number and, where the quantity has units, one of its own
// units. The quantity matters as much as the text: "5 in" fails as a plain value, which takes no
// unit, and "100 km" fails as a range.
TEST(Quantity, RejectsWhatIsNotWhollyANumber) {
  struct Bad {
    const char* text;
    Quantity quantity;
  };
  // Spellings such as nan, inf and 0x10 would be taken by the standard strtod, so these rows would
  // fail if the conversion simply relied on it. 1e400 and -1e309 are well formed and refused for
  // their size alone.
  for (const Bad& bad : {Bad{"abc", Quantity::velocity},    Bad{"2,650", Quantity::velocity},
                         Bad{"1.5x", Quantity::plain},      Bad{"", Quantity::plain},
                         Bad{"   ", Quantity::plain},       Bad{"nan", Quantity::plain},
                         Bad{"NaN", Quantity::velocity},    Bad{"inf", Quantity::plain},
                         Bad{"-infinity", Quantity::plain}, Bad{"1e", Quantity::plain},
                         Bad{"1e+", Quantity::plain},       Bad{"--5", Quantity::plain},
                         Bad{"+", Quantity::plain},         Bad{".", Quantity::plain},
                         Bad{"1..2", Quantity::plain},      Bad{"0x10", Quantity::plain},
                         Bad{"&H10", Quantity::plain},      Bad{"2800 m", Quantity::velocity},
                         Bad{"100 km", Quantity::range},    Bad{"5 in", Quantity::plain},
                         Bad{"1 2", Quantity::plain},       Bad{"1e400", Quantity::plain},
                         Bad{"-1e309", Quantity::velocity}}) {
    SCOPED_TRACE(bad.text);
    EXPECT_THROW(parse_double(bad.text, bad.quantity), BadValue);
  }
  // 1e39 fits easily in a double but exceeds the largest single, about 3.4e38, so the single
  // conversion needs its own range check.
  EXPECT_THROW(parse_single("1e39", Quantity::plain), BadValue);
}

// Runs a conversion and returns the reason of its BadValue. A conversion that succeeds yields
// "accepted", so an unexpected success shows up as a readable mismatch; an exception of another
// type passes through and fails the test.
std::string reason_of(const auto& convert) {
  try {
    convert();
  } catch (const BadValue& bad) {
    return bad.reason;
  }
  return "accepted";
}

// The shared conversion saturates from a decimal exponent of 4933 on, to 2^127 (1.7e38), and
// caps long exponents; every text of 1e309 or more is refused all the same, as 1e309 itself is.
TEST(Quantity, HugeMagnitudesAreRefusedNotSaturated) {
  // Serves two texts whose size is not visible in a written exponent: 1 followed by 5000 zeros is
  // 1e5000, and 5000 zeros after the point, then 1e5310, make 1e-5001 times 1e5310, which is
  // 1e309.
  const std::string many_zeros(5000, '0');
  for (const std::string& text : std::vector<std::string>{
           "1e309", "1e4933", "1e99999", "-1e99999", "1D99999", "+1d4940", "0.001e99999",
           "1e99999999999999999999", "99999e305", "1" + many_zeros, "0." + many_zeros + "1e5310"}) {
    // Two of the texts run to more than 5000 characters, so only the start labels a failure.
    SCOPED_TRACE(text.substr(0, 30));
    EXPECT_EQ(reason_of([&] { parse_double(text, Quantity::plain); }),
              "beyond the range of a double");
    // A unit must not hide the overflow: a value saturated to 1.7e38 would still be finite after
    // the conversion to ft/s and would pass for a real speed.
    EXPECT_EQ(reason_of([&] { parse_double(text + " m/s", Quantity::velocity); }),
              "beyond the range of a double");
    EXPECT_EQ(reason_of([&] { parse_double(text + "g", Quantity::weight); }),
              "beyond the range of a double");
    EXPECT_EQ(reason_of([&] { parse_single(text, Quantity::plain); }),
              "beyond the range of a single");
    // With a unit a single value is converted in double first.
    EXPECT_EQ(reason_of([&] { parse_single(text + " C", Quantity::temperature); }),
              "beyond the range of a double");
  }
  // Just inside: 1e308 however it is written, and the tiny values that round to 0.
  EXPECT_EQ(parse_double("0.0000000001e318", Quantity::plain),
            parse_double("1e308", Quantity::plain));
  // Only the total magnitude counts, not the exponent as written: 100000e303 is 1e5 times 1e303,
  // the same double as 1e308.
  EXPECT_EQ(parse_double("100000e303", Quantity::plain), parse_double("1e308", Quantity::plain));
  EXPECT_EQ(parse_double("1e-99999", Quantity::plain), 0);
  // Zero stays zero under any exponent, so a check that looked at the exponent alone would wrongly
  // refuse this text.
  EXPECT_EQ(parse_double("0e99999", Quantity::plain), 0);
  // Just under the largest single, about 3.4e38, so it must pass where 1e39 does not.
  EXPECT_EQ(parse_single("3e38", Quantity::plain), 3e38f);
}

// Each unit against its definition: 1 ft = 0.3048 m, 1 yd = 0.9144 m, 1 in = 2.54 cm,
// 1 mph = 0.44704 m/s, 1 mile = 1.609344 km, 1 gr = 0.06479891 g, 1 inHg = 33.863881579 hPa.
TEST(Quantity, UnitsConvertOnceToTheWorkingUnit) {
  struct Case {
    const char* text;
    Quantity quantity;
    // The unit the case's ranges are kept in. It changes the result for a range: "1000 yd" stays
    // 1000 in yards and becomes 914.4 in meters.
    RangeUnit unit;
    double expected;
  };
  const RangeUnit yd = RangeUnit::yards;
  const RangeUnit m = RangeUnit::meters;
  // Each expected value is written as the single operation of its definition. 38 mm is 38 / 25.4;
  // going through centimeters, or multiplying by a rounded reciprocal, could round twice and
  // differ in the last bit, which the exact comparison would catch.
  for (const Case& c : {
           Case{"2800fps", Quantity::velocity, yd, 2800},
           Case{"2800 ft/s", Quantity::velocity, yd, 2800},
           Case{"800 m/s", Quantity::velocity, yd, 800 / 0.3048},
           Case{"800 M/S", Quantity::velocity, yd, 800 / 0.3048},
           Case{"1000 yd", Quantity::range, yd, 1000},
           Case{"1000m", Quantity::range, yd, 1000 / 0.9144},
           Case{"1000 yd", Quantity::range, m, 1000 * 0.9144},
           Case{"300 m", Quantity::range, m, 300},
           Case{"2 in", Quantity::small_length, yd, 2},
           Case{"5 cm", Quantity::small_length, yd, 5 / 2.54},
           Case{"38mm", Quantity::small_length, yd, 38 / 25.4},
           Case{"10 mph", Quantity::wind, yd, 10},
           Case{"4 m/s", Quantity::wind, yd, 4 / 0.44704},
           Case{"16 km/h", Quantity::wind, yd, 16 / 1.609344},
           Case{"15C", Quantity::temperature, yd, 15 * 1.8 + 32},
           Case{"-40 C", Quantity::temperature, yd, -40},
           Case{"70 F", Quantity::temperature, yd, 70},
           Case{"1013.25 hPa", Quantity::pressure, yd, 1013.25 / 33.863881579},
           Case{"29.92 inHg", Quantity::pressure, yd, 29.92},
           Case{"1500 m", Quantity::altitude, yd, 1500 / 0.3048},
           Case{"10 g", Quantity::weight, yd, 10 / 0.06479891},
           Case{"168gr", Quantity::weight, yd, 168},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_double(c.text, c.quantity, c.unit), c.expected);
  }
  // The division is done in double and narrowed once at the end; dividing in single precision
  // could give a different last bit.
  EXPECT_EQ(parse_single("1500 m", Quantity::altitude), static_cast<float>(1500 / 0.3048));
}

// The angles and the powder sensitivity against their definitions, worked out by hand: a
// minute of angle is 1/60 degree, a mil 0.001 rad = 0.18/pi degree, and 1 m/s per deg C is
// (1 / 0.3048) / 1.8 = 1.822688830562846 ft/s per deg F.
TEST(Quantity, AnglesAndSensitivitiesFromTheirDefinitions) {
  struct Case {
    const char* text;
    Quantity quantity;
    double expected;
    // 0 asks for the exact double. The other rows compare with a decimal worked out by hand, often
    // through pi, and allow a few roundings at the size of the value.
    double tolerance;
  };
  for (const Case& c : {
           Case{"12.5", Quantity::angle, 12.5, 0},
           Case{"-3 deg", Quantity::angle, -3, 0},
           Case{"30 MOA", Quantity::angle, 0.5, 0},
           Case{"5400moa", Quantity::angle, 90, 0},
           Case{"-90 Moa", Quantity::angle, -1.5, 0},
           Case{"1 mil", Quantity::angle, 0.05729577951308232, 1e-16},
           Case{"1000 MIL", Quantity::angle, 57.29577951308232, 1e-13},
           Case{"1570.7963267948966 mil", Quantity::angle, 90, 1e-12},
           Case{"1.5", Quantity::sensitivity, 1.5, 0},
           Case{"1.5 fps/F", Quantity::sensitivity, 1.5, 0},
           Case{"-2 ft/s/F", Quantity::sensitivity, -2, 0},
           Case{"1 m/s/C", Quantity::sensitivity, 1.822688830562846, 1e-15},
           Case{"-0.5 M/S/c", Quantity::sensitivity, -0.911344415281423, 1e-15},
       }) {
    SCOPED_TRACE(c.text);
    if (c.tolerance == 0) {
      EXPECT_EQ(parse_double(c.text, c.quantity), c.expected);
    } else {
      EXPECT_NEAR(parse_double(c.text, c.quantity), c.expected, c.tolerance);
    }
  }
  // A twist is a small length: 25.4 cm a turn is 10 inches, 203.2 mm 8 inches.
  EXPECT_NEAR(parse_double("-25.4 cm", Quantity::small_length), -10, 1e-14);
  EXPECT_NEAR(parse_double("203.2mm", Quantity::small_length), 8, 1e-14);
  // Some of these are real units of another quantity: 2 m/s and 2 fps are speeds, but a
  // sensitivity needs a speed per degree, so the unit must be refused and not read as half of one.
  for (const auto& [text, quantity] : {std::pair{"10 furlongs", Quantity::angle},
                                       {"10 furlongs", Quantity::small_length},
                                       {"1 rad", Quantity::angle},
                                       {"30 minutes", Quantity::angle},
                                       {"2 m/s", Quantity::sensitivity},
                                       {"2 fps", Quantity::sensitivity}}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_double(text, quantity), BadValue);
  }
}

TEST(Quantity, AbsoluteZeroInTheUnitWritten) {
  // The limit is strict: absolute zero itself does not count as above it, while a hundredth of a
  // degree more does.
  EXPECT_FALSE(above_absolute_zero("-459.67"));
  EXPECT_FALSE(above_absolute_zero("-459.67 F"));
  EXPECT_TRUE(above_absolute_zero("-459.66"));
  // -273.15 * 1.8 + 32 rounds to just above -459.67; the text is still absolute zero.
  EXPECT_FALSE(above_absolute_zero("-273.15C"));
  // -273.14 C is -459.652 F, so it lies above the limit by less than two hundredths of a degree
  // Fahrenheit.
  EXPECT_TRUE(above_absolute_zero("-273.14 C"));
}

// In the metric system a bare number is the same number with the kind's metric unit: the
// same conversion, the same bits. Ranges stay in the case's unit, angles in degrees, plain
// values plain.
TEST(Quantity, MetricBareNumbersTakeTheMetricUnit) {
  const UnitSystem metric = UnitSystem::metric;
  for (const auto& [bare, with_unit, quantity] : {
           std::tuple{"792", "792 m/s", Quantity::velocity},
           std::tuple{"4", "4 cm", Quantity::small_length},
           std::tuple{"-4", "-4 m/s", Quantity::wind},
           std::tuple{"15", "15 C", Quantity::temperature},
           std::tuple{"1013.25", "1013.25 hPa", Quantity::pressure},
           std::tuple{"1500", "1500 m", Quantity::altitude},
           std::tuple{"11.34", "11.34 g", Quantity::weight},
           std::tuple{"0.5", "0.5 m/s/C", Quantity::sensitivity},
           std::tuple{"2", "2 deg", Quantity::angle},
           std::tuple{"300", "300 m", Quantity::range},
           std::tuple{"0.4", "0.4", Quantity::plain},
       }) {
    SCOPED_TRACE(bare);
    // Meters make the bare range 300 equal to "300 m". With yards the two would differ, since 300
    // m is about 328.08 yards while the bare number would stay 300.
    const RangeUnit meters = RangeUnit::meters;
    // The right side leaves the system out and names the unit in the text, so the metric default
    // is checked against the ordinary unit conversion and not against a second set of factors.
    EXPECT_EQ(parse_double(bare, quantity, meters, metric),
              parse_double(with_unit, quantity, meters));
    // A unit written is that unit in either system.
    EXPECT_EQ(parse_double(with_unit, quantity, meters, metric),
              parse_double(with_unit, quantity, meters));
  }
  EXPECT_EQ(parse_double("2800 fps", Quantity::velocity, RangeUnit::yards, metric), 2800);
  // parse_single takes the system as its third argument, where parse_double takes the range unit
  // there and the system fourth.
  EXPECT_EQ(parse_single("1500", Quantity::altitude, metric),
            parse_single("1500 m", Quantity::altitude));
  EXPECT_EQ(parse_single("78", Quantity::plain, metric), 78.0f);
  // The same text gives opposite answers in the two systems: read as Celsius it is absolute zero,
  // read as Fahrenheit it is not.
  EXPECT_FALSE(above_absolute_zero("-273.15", metric));
  EXPECT_TRUE(above_absolute_zero("-273.15"));  // -273.15 deg F is well above
}

// The angle an offset makes at the gun, from its definition: a minute of angle is 1/60 degree,
// a mil a thousandth of a radian; a click is the angle over the click's size, unrounded.
TEST(Quantity, OffsetsAsLengthsAndAngles) {
  // Offset and range must be in the same unit for their ratio to give an angle, so the 100 yards
  // are turned into 3600 inches.
  const double range_in = 100 * 36;  // 100 yards
  // A minute of angle is pi / (180 * 60) radians, which at 3600 inches spans about 1.047 inches.
  const double one_moa_in = range_in * std::tan(std::numbers::pi / 10800);
  EXPECT_NEAR(*offset_shown(one_moa_in, range_in, ShownUnit::moa, {}), 1, 1e-12);
  // The same offset in mils is 1000 * pi / 10800, or pi / 10.8, about 0.291.
  EXPECT_NEAR(*offset_shown(one_moa_in, range_in, ShownUnit::mil, {}), std::numbers::pi / 10.8,
              1e-12);
  const Click quarter{0.25, ShownUnit::moa, "1/4 MOA"};
  // The sign survives the division: -1 MOA over a click of 0.25 MOA is -4 clicks.
  EXPECT_NEAR(*offset_shown(-one_moa_in, range_in, ShownUnit::click, quarter), -4, 1e-11);
  const Click tenth_mil{0.1, ShownUnit::mil, "0.1 mil"};
  // An angle of 0.001 radian is 1 mil, which makes 10 clicks of 0.1 mil.
  EXPECT_NEAR(*offset_shown(range_in * std::tan(0.001), range_in, ShownUnit::click, tenth_mil), 10,
              1e-11);
  // There is no result when clicks are asked for without a click size, nor for an angle at range
  // 0. A length needs neither, so the two checks after these still get a value at range 0.
  EXPECT_FALSE(offset_shown(1, range_in, ShownUnit::click, {}));
  EXPECT_FALSE(offset_shown(1, 0, ShownUnit::moa, {}));
  EXPECT_EQ(*offset_shown(2, 0, ShownUnit::cm, {}), 5.08);
  EXPECT_EQ(*offset_shown(2, 0, ShownUnit::mm, {}), 50.8);
}

// Every unit shown reads back: the value in it times its definition (divided, as written in
// kovalt/units.hpp) is the working value again, within a rounding.
TEST(Quantity, ShownValuesReadBackThroughTheirDefinitions) {
  struct Case {
    ShownUnit unit;
    // The value in the unit used for computing: inches, ft/s, mph, ft-lb, grains, degrees
    // Fahrenheit or inHg, depending on the quantity.
    double working;
    double shown;  // by hand, from the definition
  };
  for (const Case& c : {
           Case{ShownUnit::cm, 1.5, 3.81},
           Case{ShownUnit::mm, 1.5, 38.1},
           Case{ShownUnit::mps, 2800, 853.44},
           Case{ShownUnit::kmh, 10, 16.09344},
           Case{ShownUnit::wind_mps, 10, 4.4704},
           Case{ShownUnit::joule, 1000, 1355.8179483314004},
           Case{ShownUnit::g, 175, 11.33980925},
           Case{ShownUnit::deg_c, 59, 15},
           Case{ShownUnit::deg_c, -40, -40},
           Case{ShownUnit::hpa, 29.92, 1013.20733684368},
           Case{ShownUnit::in, 1.5, 1.5},
           Case{ShownUnit::fps, 2800, 2800},
       }) {
    SCOPED_TRACE(std::string(label(c.unit)));
    // The tolerance is relative, about 8.5e-13 for 853.44. Without fabs the row of -40 degrees
    // would get a negative tolerance and could not pass.
    EXPECT_NEAR(shown_value(c.working, c.unit), c.shown, std::fabs(c.shown) * 1e-15);
  }
  // For ranges the last argument tells which unit the working value is in, so the same shown unit
  // converts from yards and leaves meters alone.
  EXPECT_EQ(shown_value(100, ShownUnit::m, RangeUnit::yards), 91.44);
  EXPECT_EQ(shown_value(91.44, ShownUnit::yd, RangeUnit::meters), 100);
  EXPECT_EQ(shown_value(300, ShownUnit::m, RangeUnit::meters), 300);
  // Altitudes are worked in feet, not in the range unit: 1000 ft is 304.8 m, whereas 1000 yards
  // would be 914.4 m. Hence the separate function for the same shown unit.
  EXPECT_EQ(altitude_shown(1000, ShownUnit::m), 304.8);
}

TEST(Quantity, ClicksOfAScope) {
  struct Case {
    const char* text;
    double size;
    ShownUnit unit;
    // The number is kept as typed, so a fraction stays a fraction and ".5" gains no zero; blanks
    // are dropped and the unit gets one fixed spelling.
    const char* shown;
  };
  for (const Case& c : {
           Case{"0.1mil", 0.1, ShownUnit::mil, "0.1 mil"},
           Case{"1/4moa", 0.25, ShownUnit::moa, "1/4 MOA"},
           Case{"1/8 MOA", 0.125, ShownUnit::moa, "1/8 MOA"},
           Case{" .5 Moa ", 0.5, ShownUnit::moa, ".5 MOA"},
           Case{"0.05 MIL", 0.05, ShownUnit::mil, "0.05 mil"},
       }) {
    SCOPED_TRACE(c.text);
    const auto click = parse_click(c.text);
    // The message reads the other alternative of the variant. That is fine because gtest evaluates
    // the streamed part only when the assertion fails; on success the get would throw.
    ASSERT_TRUE(std::holds_alternative<Click>(click)) << std::get<std::string>(click);
    EXPECT_EQ(std::get<Click>(click).size, c.size);
    EXPECT_EQ(std::get<Click>(click).unit, c.unit);
    EXPECT_EQ(std::get<Click>(click).text, c.shown);
  }
  // A click needs a positive, unsigned size and an angular unit, moa or mil. The size is bounded
  // as well: 61 moa and 18 mil are both slightly more than one degree.
  for (const char* bad : {"", "0.25", "abc", "1/4", "0 moa", "-1 moa", "+1moa", "1/0 moa",
                          "1/-4 moa", "2 deg", "1/4 in", "61 moa", "18 mil", "1e400 moa"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_click(bad)));
  }
}

// Places each text at the index its option has in unit_options(), the layout output_units expects.
// Names must match the table exactly; one that is not in it sets nothing, and options not given
// stay unset.
UnitTexts unit_texts(std::initializer_list<std::pair<std::string_view, const char*>> given) {
  UnitTexts texts;
  for (const auto& [name, text] : given) {
    for (std::size_t k = 0; k < unit_options().size(); ++k) {
      if (unit_options()[k].name == name) texts[k] = text;
    }
  }
  return texts;
}

TEST(Quantity, UnitsOfARun) {
  // Uses EXPECT and then a fallback value because gtest's ASSERT macros return without a value and
  // so cannot stand in a lambda that returns one. After an error the checks go on with default
  // units.
  const auto units_of_run = [](std::initializer_list<std::pair<std::string_view, const char*>> g) {
    auto units = output_units(unit_texts(g));
    EXPECT_TRUE(std::holds_alternative<OutputUnits>(units)) << std::get<UnitError>(units).reason;
    return std::holds_alternative<OutputUnits>(units) ? std::get<OutputUnits>(units)
                                                      : OutputUnits{};
  };
  // Nothing chosen, or imperial said: today's units and columns.
  for (const OutputUnits& u : {units_of_run({}), units_of_run({{"units", "imperial"}})}) {
    EXPECT_TRUE(u.legacy());
    EXPECT_EQ(u.height, ShownUnit::in);
    EXPECT_EQ(u.velocity, ShownUnit::fps);
    EXPECT_EQ(u.energy, ShownUnit::ftlb);
  }
  // The capital letter is deliberate input: the name of the system is matched without regard to
  // case, as is the unit MIL further down.
  const OutputUnits metric = units_of_run({{"units", "Metric"}});
  EXPECT_FALSE(metric.legacy());
  for (const auto& [shown, expected] : {std::pair{metric.height, ShownUnit::cm},
                                        {metric.deflection, ShownUnit::cm},
                                        {metric.length, ShownUnit::cm},
                                        {metric.velocity, ShownUnit::mps},
                                        {metric.wind, ShownUnit::wind_mps},
                                        {metric.energy, ShownUnit::joule},
                                        {metric.weight, ShownUnit::g},
                                        {metric.temperature, ShownUnit::deg_c},
                                        {metric.pressure, ShownUnit::hpa},
                                        {metric.altitude, ShownUnit::m}}) {
    EXPECT_EQ(shown, expected) << label(expected);
  }
  // A quantity's option over the system; the deflection follows the height unless told.
  const OutputUnits mil = units_of_run({{"units", "metric"}, {"height-unit", "MIL"}});
  EXPECT_EQ(mil.height, ShownUnit::mil);
  EXPECT_EQ(mil.deflection, ShownUnit::mil);
  EXPECT_EQ(mil.length, ShownUnit::cm);  // an angle is no length for the sight height
  EXPECT_EQ(mil.angle(), ShownUnit::mil);
  const OutputUnits mixed = units_of_run({{"height-unit", "mm"},
                                          {"deflection-unit", "moa"},
                                          {"energy-unit", "J"},
                                          {"velocity-unit", "fps"},
                                          {"wind-unit", "km/h"},
                                          {"click", "0.1mil"}});
  EXPECT_FALSE(mixed.legacy());
  // No length unit was given, so it follows the height, which here is a length. With the height in
  // mils above, it stayed at the system's centimeters.
  EXPECT_EQ(mixed.length, ShownUnit::mm);
  EXPECT_EQ(mixed.deflection, ShownUnit::moa);
  EXPECT_EQ(mixed.energy, ShownUnit::joule);
  EXPECT_EQ(mixed.wind, ShownUnit::kmh);
  // The deflection is in moa here, yet the angle takes the unit of the click, so a click given
  // outranks it.
  EXPECT_EQ(mixed.angle(), ShownUnit::mil);  // the click's
  EXPECT_EQ(units_of_run({{"height-unit", "clicks"}, {"click", "1/4moa"}}).height,
            ShownUnit::click);

  struct Bad {
    std::initializer_list<std::pair<std::string_view, const char*>> given;
    // The option the error must name, so that the user is pointed to the one to change. Clicks
    // without a size are charged to the option that asked for them, not to "click".
    const char* option;
    const char* reason;
  };
  // A unit is judged per option: km/h is accepted for the wind above but refused for a velocity.
  // Each reason lists the accepted spellings, so adding a unit to an option means changing its
  // text here too.
  for (const Bad& bad : {
           Bad{{{"units", "si"}}, "units", "not a system of units (imperial, metric)"},
           Bad{{{"height-unit", "ft"}},
               "height-unit",
               "not a unit of this option (in, cm, mm, moa, mil, clicks)"},
           Bad{{{"velocity-unit", "km/h"}},
               "velocity-unit",
               "not a unit of this option (ft/s, m/s)"},
           Bad{{{"energy-unit", "kJ"}}, "energy-unit", "not a unit of this option (ft-lb, J)"},
           Bad{{{"height-unit", "clicks"}}, "height-unit", "clicks need --click"},
           Bad{{{"deflection-unit", "click"}}, "deflection-unit", "clicks need --click"},
           Bad{{{"click", "1/4"}}, "click", "not a click (0.1mil, 1/4moa, 0.25 MOA)"},
       }) {
    const auto units = output_units(unit_texts(bad.given));
    ASSERT_TRUE(std::holds_alternative<UnitError>(units)) << bad.option;
    EXPECT_EQ(std::get<UnitError>(units).option, bad.option);
    EXPECT_EQ(std::get<UnitError>(units).reason, bad.reason);
  }
}

}  // namespace
}  // namespace kv::rangecard
