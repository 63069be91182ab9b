#include "dialogue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/memory_platform.hpp"
#include "kovalt/error.hpp"

namespace kv {
namespace {

// An in-memory screen that also keeps the rows scrolled off the top, so a whole pass can be
// read line by line. A clear starts a new transcript.
class TranscriptScreen : public MemoryScreen {
 public:
  void scroll(Colors colors) override {
    gone_.push_back(trimmed(1));
    MemoryScreen::scroll(colors);
  }
  void clear(bool with_key_row, Colors colors) override {
    gone_.clear();
    MemoryScreen::clear(with_key_row, colors);
  }
  // Every line since the last clear, trailing blanks removed, up to the output row.
  std::vector<std::string> lines(int last_row) const {
    std::vector<std::string> all = gone_;
    for (int r = 1; r <= last_row; ++r)
      all.push_back(trimmed(r));
    return all;
  }

 private:
  std::string trimmed(int r) const {
    std::string text = row_text(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::vector<std::string> gone_;
};

// One run of the program on its own screen and keys.
struct Session {
  // Runs the program on `answers`; a Error is kept for the test to look at.
  void run(std::string_view answers) {
    keys.answer(answers);
    try {
      run_air_density(console);
    } catch (const Error& s) {
      stop = s;
    }
  }
  std::vector<std::string> lines() const { return screen.lines(out.row()); }
  // The last line with text on it.
  std::string last_text() const {
    std::vector<std::string> all = lines();
    while (!all.empty() && all.back().empty())
      all.pop_back();
    return all.empty() ? "" : all.back();
  }
  // The line of the transcript that starts with `start`, or "" when there is none.
  std::string line_starting(std::string_view start) const {
    for (const std::string& line : lines())
      if (line.starts_with(start)) return line;
    return "";
  }

  TranscriptScreen screen;
  OutputChannel out{screen};
  ScriptedKeyboard keys;
  FakeClock clock;
  Console console{out, keys, clock};
  std::optional<Error> stop;
};

// The eight questions of a pass answered with ENTER alone.
constexpr std::string_view ALL_DEFAULTS = "\n\n\n\n\n\n\n\n";

TEST(AirDensityDialogue, FirstPassWithAllDefaultsShowsTheWholeScreen) {
  Session s;
  s.run(std::string(ALL_DEFAULTS) + "\n");
  ASSERT_FALSE(s.stop);
  const std::vector<std::string> expected = {
      "",
      "  ATMOSPHERE v1.02",
      "",
      "FROM: STANDARD CONDITIONS",
      "",
      "  BALLISTIC STANDARD = 29.528 INCH Hg, 59 DEG F., 78 % HUMIDITY",
      "  ICAO STANDARD      = 29.921 INCH Hg, 59 DEG F.,  0 % HUMIDITY",
      "  INGALLS STANDARD   = 30.000 INCH Hg, 60 DEG F., 67 % HUMIDITY",
      "",
      "ENTER STANDARD TEMPERATURE (DEG F) [ 59 ] ?",
      "",
      "ENTER STANDARD PRESSURE (INCH Hg) [ 29.528 ] ?",
      "",
      "ENTER STANDARD HUMIDITY (%) [ 78 ] ?",
      "",
      "FROM: STANDARD = 29.528 INCH Hg, 59 DEG F., 0 FEET, 78 % RH",
      "",
      "TO: ENVIRONMENTAL CONDITIONS",
      "",
      "ENTER ALTITUDE (FEET) [ 0 ] ?",
      "",
      "ENTER TEMPERATURE (DEG F) [ 59 ] ?",
      "",
      "ENTER PRESSURE, CORRECTED TO SEA LEVEL (INCH Hg) [ 29.528 ] ?",
      "",
      "ABSOLUTE PRESSURE (INCH Hg) [ 29.528 ] ?",
      "",
      "ENTER HUMIDITY (%) [ 78 ] ?",
      "",
      "  AIR DENSITY RATIO = 1.00000",
      "",
      "DO AGAIN (y/N)?",
      "",
  };
  EXPECT_EQ(s.lines(), expected);
  EXPECT_TRUE(s.keys.used_up());
}

TEST(AirDensityDialogue, FieldAnswersGiveTheRatioShown) {
  struct Case {
    const char* answers;  // standard temperature, pressure, humidity, altitude, temperature,
                          // sea-level pressure, absolute pressure, humidity
    const char* temperature_question;
    const char* ratio_line;
  };
  const Case cases[] = {
      {"\n\n\n1000\n\n\n\n\n", "ENTER TEMPERATURE (DEG F) [ 55.434 ] ?",
       "  AIR DENSITY RATIO = 0.97136"},
      {"\n\n\n5000\n\n\n\n\n", "ENTER TEMPERATURE (DEG F) [ 41.17 ] ?",
       "  AIR DENSITY RATIO = 0.86271"},
      {"\n\n\n5000\n40\n\n\n50\n", "ENTER TEMPERATURE (DEG F) [ 41.17 ] ? 40",
       "  AIR DENSITY RATIO = 0.86578"},
      // Too wide for "#.#####": the overflow mark in front.
      {"\n3\n0\n\n\n\n36.9\n0\n", "ENTER TEMPERATURE (DEG F) [ 59 ] ?",
       "  AIR DENSITY RATIO = %12.30000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    Session s;
    s.run(std::string(c.answers) + "n\n");
    ASSERT_FALSE(s.stop);
    EXPECT_EQ(s.line_starting("ENTER TEMPERATURE"), c.temperature_question);
    EXPECT_EQ(s.line_starting("  AIR DENSITY RATIO"), c.ratio_line);
  }
}

TEST(AirDensityDialogue, AbsolutePressureDefaultFollowsAltitudeAndSeaLevelPressure) {
  Session standard_sea_level;
  standard_sea_level.run("\n\n\n1000\n\n\n\n\nn\n");
  EXPECT_EQ(standard_sea_level.line_starting("ABSOLUTE PRESSURE"),
            "ABSOLUTE PRESSURE (INCH Hg) [ 28.47252 ] ?");
  Session typed_sea_level;
  typed_sea_level.run("\n\n\n1000\n\n30\n\n\nn\n");
  EXPECT_EQ(typed_sea_level.line_starting("ABSOLUTE PRESSURE"),
            "ABSOLUTE PRESSURE (INCH Hg) [ 28.93083 ] ?");
}

TEST(AirDensityDialogue, TypedAbsolutePressureMakesSeaLevelPressureIrrelevant) {
  Session low, high;
  low.run("\n\n\n1000\n\n25\n28\n\nn\n");
  high.run("\n\n\n1000\n\n35\n28\n\nn\n");
  EXPECT_NE(low.line_starting("ABSOLUTE PRESSURE"), high.line_starting("ABSOLUTE PRESSURE"));
  EXPECT_NE(low.line_starting("  AIR DENSITY RATIO"), "");
  EXPECT_EQ(low.line_starting("  AIR DENSITY RATIO"), high.line_starting("  AIR DENSITY RATIO"));
}

TEST(AirDensityDialogue, StandardValuesCarryOverAndFieldDefaultsAreFresh) {
  Session s;
  // Pass 1: standard 60 / 30 / 67, then field answers that must not reach pass 2.
  // Pass 2: ENTER everywhere but the altitude.
  s.run("60\n30\n67\n1000\n40\n29\n\n50\ny\n\n\n\n1000\n\n\n\n\n\n");
  ASSERT_FALSE(s.stop);
  EXPECT_EQ(s.line_starting("ENTER STANDARD TEMPERATURE"),
            "ENTER STANDARD TEMPERATURE (DEG F) [ 60 ] ?");
  EXPECT_EQ(s.line_starting("ENTER STANDARD PRESSURE"),
            "ENTER STANDARD PRESSURE (INCH Hg) [ 30 ] ?");
  EXPECT_EQ(s.line_starting("ENTER STANDARD HUMIDITY"), "ENTER STANDARD HUMIDITY (%) [ 67 ] ?");
  EXPECT_EQ(s.line_starting("FROM: STANDARD ="),
            "FROM: STANDARD = 30 INCH Hg, 60 DEG F., 0 FEET, 67 % RH");
  EXPECT_EQ(s.line_starting("ENTER ALTITUDE"), "ENTER ALTITUDE (FEET) [ 0 ] ? 1000");
  // 60 - 1000 x 0.003566, from the standard temperature, not the 40 typed before.
  EXPECT_EQ(s.line_starting("ENTER TEMPERATURE"), "ENTER TEMPERATURE (DEG F) [ 56.434 ] ?");
  EXPECT_EQ(s.line_starting("ENTER PRESSURE, CORRECTED"),
            "ENTER PRESSURE, CORRECTED TO SEA LEVEL (INCH Hg) [ 30 ] ?");
  EXPECT_EQ(s.line_starting("ENTER HUMIDITY"), "ENTER HUMIDITY (%) [ 67 ] ?");
  EXPECT_TRUE(s.keys.used_up());
}

TEST(AirDensityDialogue, OnlyYOrLowerYAsFirstItemRunsAgain) {
  struct Case {
    const char* answer;
    bool again;
  };
  const Case cases[] = {
      {"y", true},   {"Y", true},  {" y", true}, {"Y, please", true}, {"yes", false},
      {"y ", false}, {"N", false}, {"n", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Session s;
    // A second pass would use up the keys after the answer; an end leaves them waiting.
    s.run(std::string(ALL_DEFAULTS) + c.answer + "\n" + std::string(ALL_DEFAULTS) + "\n");
    ASSERT_FALSE(s.stop);
    EXPECT_EQ(s.keys.used_up(), c.again);
  }
}

TEST(AirDensityDialogue, ArithmeticFaultsStopRightAfterTheirQuestion) {
  struct Case {
    const char* answers;
    ErrorCode code;
    Place place;
    const char* last_line;
  };
  const Case cases[] = {
      {"\n0\n\n", ErrorCode::division_by_zero, Place::standard_density,
       "ENTER STANDARD HUMIDITY (%) [ 78 ] ?"},
      {"\n\n\n\n\n\n0\n\n", ErrorCode::division_by_zero, Place::field_density,
       "ENTER HUMIDITY (%) [ 78 ] ?"},
      {"\n\n\n200000\n\n\n", ErrorCode::illegal_argument, Place::default_pressure,
       "ENTER PRESSURE, CORRECTED TO SEA LEVEL (INCH Hg) [ 29.528 ] ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    Session s;
    s.run(c.answers);
    ASSERT_TRUE(s.stop);
    EXPECT_EQ(s.stop->code, c.code);
    EXPECT_EQ(s.stop->place, c.place);
    EXPECT_EQ(s.last_text(), c.last_line);
    EXPECT_TRUE(s.keys.used_up());
  }
}

}  // namespace
}  // namespace kv
