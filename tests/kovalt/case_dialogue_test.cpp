/*
 * Feeds scripted keystrokes to ask_case_inputs on an in-memory console, then compares the rows it
 * showed and the values it stored with fixed expectations. Rows are recorded as the output leaves
 * them, because a full dialogue is longer than the screen. The fixture's inputs outlive a run, so
 * a second run in the same test is offered the first one's answers as defaults. Later tests cover
 * the warning for long tables, keys that arrive early, and the count of table lines.
 */
#include "case_dialogue.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/memory_platform.hpp"
#include "kovalt/error.hpp"

namespace kv {
namespace {

// Keeps every row as it stood when the output left it (trailing blanks removed), so the lines
// that have scrolled off the 24-row area can still be read.
class RecordingScreen : public MemoryScreen {
 public:
  void leave_row(int row) override {
    std::string text = row_text(row);
    // On an all-blank row nothing is found, and npos + 1 wraps to 0, so the whole text is erased
    // and an empty line is recorded.
    text.erase(text.find_last_not_of(' ') + 1);
    lines.push_back(text);
  }
  std::vector<std::string> lines;
};

// One typed line per answer.
std::string typed(std::initializer_list<std::string_view> answers) {
  std::string keys;
  for (std::string_view answer : answers) {
    keys += answer;
    keys += '\n';
  }
  return keys;
}

Error stop_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& stop) {
    return stop;
  }
  // ADD_FAILURE records the failure without leaving the function, so a blank Error still has to be
  // returned.
  ADD_FAILURE() << "the program did not stop";
  return Error{ErrorCode{}, Place::none, {}};
}

const double METER_IN_FEET = 3.280839895013123;

class CaseDialogue : public ::testing::Test {
 protected:
  // Runs the dialogue once on `answers`, which must all be used, and gives the lines shown.
  std::vector<std::string> run_case(const std::string& answers) {
    screen.lines.clear();
    keys.answer(answers);
    ask_case_inputs(console, inputs);
    EXPECT_TRUE(keys.used_up());
    return screen.lines;
  }
  // The lines that hold a bracketed default: the questions as answered.
  std::vector<std::string> questions(const std::vector<std::string>& lines) {
    std::vector<std::string> asked;
    for (const std::string& line : lines)
      if (line.find(" ] ?") != std::string::npos) asked.push_back(line);
    return asked;
  }

  // Declaration order matters: out is built on screen, and console on out, keys and clock, so each
  // must exist before the object that uses it.
  RecordingScreen screen;
  OutputChannel out{screen};
  ScriptedKeyboard keys;
  FakeClock clock;
  Console console{out, keys, clock};
  CaseInputs inputs;
};

// ENTER keeps every value but the elevation, which a match search of an earlier case may have
// left, and which is never offered.
TEST_F(CaseDialogue, EnterEverywhereGivesTheStartUpCase) {
  inputs.physics.elevation_moa = 7.5;
  // One ENTER for each of the fifteen questions. The default range of 500 at interval 50 gives 11
  // table lines, so no extra question about the line count comes up.
  const std::vector<std::string> lines = run_case(std::string(15, '\n'));
  const CaseInputs start_up;
  EXPECT_EQ(inputs.physics, start_up.physics);
  EXPECT_EQ(questions(lines)[6], "ENTER GUN ELEVATION ANGLE (MINUTES): [ 0 ] ?");
  for (const std::string& line : lines)
    EXPECT_EQ(line.find("OVER 100"), std::string::npos);
}

TEST_F(CaseDialogue, ShowsEveryQuestionWithItsDefaultAndStoresTheAnswers) {
  // A range of 300 at interval 25 makes 13 lines, which keeps the long-table warning out of this
  // run.
  const std::vector<std::string> lines = run_case(typed(
      {"M", "I", "TEST 1", "3000", ".5", "2", "5", ".9", "40", "25", "300", "5", "-3", "0", "0"}));

  const std::vector<std::string> expected = {
      "",
      "RANGE IN YARDS OR METERS? (ENTER Y FOR YARDS, M FOR METERS): [ Y ] ? M",
      "",
      "  (STANDARD = 59 DEG F., 29.528 INCH Hg, 78% HUMIDITY)",
      "  (ICAO     = 59 DEG F., 29.921 INCH Hg,  0% HUMIDITY)",
      "ARMY STANDARD METRO OR ICAO? (ENTER S FOR STANDARD, I FOR ICAO): [ S ] ? I",
      "",
      "ENTER PROJECTILE IDENTIFICATION: [ NONE ] ? TEST 1",
      "",
      "ENTER MUZZLE VELOCITY (FEET/SECOND): [ 2800 ] ? 3000",
      "",
      "ENTER BALLISTIC COEFFICIENT (LB/IN^2): [   0.400 ] ? .5",
      "",
      "ENTER HEIGHT OF SIGHT LINE ABOVE BORE LINE (INCHES): [ 1.5 ] ? 2",
      "",
      "ENTER GUN ELEVATION ANGLE (MINUTES): [ 0 ] ? 5",
      "",
      "ENTER RATIO OF AIR DENSITY TO SEA LEVEL STANDARD: [ 1 ] ? .9",
      "",
      "ENTER AIR TEMPERATURE (DEGREES, FAHRENHEIT): [ 59 ] ? 40",
      "",
      "ENTER RANGE PRINT INTERVAL (METERS): [ 50 ] ? 25",
      "",
      "ENTER RANGE TO TERMINATE TRAJECTORY (METERS): [ 500 ] ? 300",
      "",
      "ENTER RANGE WIND SPEED (MILES/HOUR): [ 0 ] ? 5",
      "",
      "ENTER CROSS WIND SPEED (MILES/HOUR): [ 10 ] ? -3",
      "",
      "  THE FOLLOWING TWO INPUTS SPECIFY THE COORDINATES",
      "  OF A POINT THROUGH WHICH THE TRAJECTORY MUST PASS",
      "  IF THIS OPTION IS NOT DESIRED, INPUT ZERO FOR BOTH",
      "  THE MATCH RANGE AND THE MATCH HEIGHT.",
      "",
      "ENTER THE TRAJECTORY MATCH RANGE, RMATCH (METERS): [ 200 ] ? 0",
      "",
      "ENTER THE TRAJECTORY MATCH HEIGHT, HMATCH (INCHES): [ 0 ] ? 0",
      "",
      "",
  };
  EXPECT_EQ(lines, expected);

  EXPECT_EQ(inputs.projectile_id, "TEST 1");
  EXPECT_EQ(inputs.physics.muzzle_velocity_fps, 3000);
  EXPECT_EQ(inputs.physics.ballistic_coefficient_lb_in2, 0.5);
  EXPECT_EQ(inputs.physics.sight_height_in, 2);
  EXPECT_EQ(inputs.physics.elevation_moa, 5);
  EXPECT_EQ(inputs.physics.density_ratio, 0.9);
  EXPECT_EQ(inputs.physics.temperature_f, 40);
  EXPECT_EQ(inputs.physics.print_interval_yd_or_m, 25);
  EXPECT_EQ(inputs.physics.max_range_yd_or_m, 300);
  EXPECT_EQ(inputs.physics.range_wind_mph, 5);
  EXPECT_EQ(inputs.physics.cross_wind_mph, -3);
  EXPECT_EQ(inputs.physics.match_range_yd_or_m, 0);
  EXPECT_EQ(inputs.physics.match_height_in, 0);
  EXPECT_EQ(inputs.unit_label, "(METERS)");
  EXPECT_EQ(inputs.physics.unit, RangeUnit::meters);
  EXPECT_EQ(feet_per_unit(inputs.physics.unit), METER_IN_FEET);
  EXPECT_EQ(inputs.physics.atmosphere, StandardAtmosphere::icao);
}

TEST_F(CaseDialogue, NextCaseOffersEveryAnswerButTheElevation) {
  run_case(
      typed({"", "", "X7", "3000", ".5", "2", "5", ".9", "40", "25", "", "5", "-3", "0", "1"}));
  EXPECT_EQ(inputs.unit_label, "(YARDS)");
  // 4.25 differs from both the typed 5 and the offered 0, so neither old value can pass unnoticed.
  inputs.physics.elevation_moa = 4.25;  // what matching would have written

  const std::vector<std::string> second = questions(run_case(typed({"M"}) + std::string(14, '\n')));
  // A negative default puts its minus sign where a positive one has a blank: [-3 ] against [ 5 ].
  // The density ratio appears without a leading zero, while the coefficient keeps its zero and
  // three decimals.
  const std::vector<std::string> expected = {
      "RANGE IN YARDS OR METERS? (ENTER Y FOR YARDS, M FOR METERS): [ Y ] ? M",
      "ARMY STANDARD METRO OR ICAO? (ENTER S FOR STANDARD, I FOR ICAO): [ S ] ?",
      "ENTER PROJECTILE IDENTIFICATION: [ X7 ] ?",
      "ENTER MUZZLE VELOCITY (FEET/SECOND): [ 3000 ] ?",
      "ENTER BALLISTIC COEFFICIENT (LB/IN^2): [   0.500 ] ?",
      "ENTER HEIGHT OF SIGHT LINE ABOVE BORE LINE (INCHES): [ 2 ] ?",
      "ENTER GUN ELEVATION ANGLE (MINUTES): [ 0 ] ?",
      "ENTER RATIO OF AIR DENSITY TO SEA LEVEL STANDARD: [ .9 ] ?",
      "ENTER AIR TEMPERATURE (DEGREES, FAHRENHEIT): [ 40 ] ?",
      "ENTER RANGE PRINT INTERVAL (METERS): [ 25 ] ?",
      "ENTER RANGE TO TERMINATE TRAJECTORY (METERS): [ 500 ] ?",
      "ENTER RANGE WIND SPEED (MILES/HOUR): [ 5 ] ?",
      "ENTER CROSS WIND SPEED (MILES/HOUR): [-3 ] ?",
      "ENTER THE TRAJECTORY MATCH RANGE, RMATCH (METERS): [ 0 ] ?",
      "ENTER THE TRAJECTORY MATCH HEIGHT, HMATCH (INCHES): [ 1 ] ?",
  };
  EXPECT_EQ(second, expected);
  // The yard value is kept as it stands, now read as meters.
  EXPECT_EQ(inputs.physics.max_range_yd_or_m, 500);
  EXPECT_EQ(inputs.unit_label, "(METERS)");
  EXPECT_EQ(inputs.physics.unit, RangeUnit::meters);
  EXPECT_EQ(inputs.physics.elevation_moa, 0);
  EXPECT_EQ(inputs.physics.match_height_in, 1);
}

TEST_F(CaseDialogue, LongTableAnsweredOtherThanYKeepsTheValues) {
  for (std::string_view answer : {"N", "n", "NO", ""}) {
    // Without this reset the second round would start from the first round's 4.9 rather than 50.
    inputs = CaseInputs{};
    // Nine ENTERs lead up to the print interval. 4.9 with the kept range of 500 gives 102.04
    // intervals, rounded to 102, plus one row: 103 lines, enough for the warning. The last four
    // ENTERs answer the wind and match questions.
    const std::vector<std::string> lines =
        run_case(std::string(9, '\n') + typed({"4.9", "", answer}) + std::string(4, '\n'));
    // Recorded rows have no trailing blanks, so the expected row is trimmed the same way. This
    // matters for the empty answer, where the prompt itself ends in a blank.
    std::string answer_line = "INCREASE PRINT STEP? (ENTER Y FOR YES, N FOR NO:)? ";
    answer_line += answer;
    answer_line.erase(answer_line.find_last_not_of(' ') + 1);
    const std::vector<std::string> expected = {
        "ENTER RANGE TO TERMINATE TRAJECTORY (YARDS): [ 500 ] ?",
        "",
        "THIS PRINT INTERVAL GIVES OVER 100 LINES OF OUTPUT!",
        answer_line,
        "",
        "ENTER RANGE WIND SPEED (MILES/HOUR): [ 0 ] ?",
    };
    // The slice below ends at offset 29, so a shorter list must end the test here, before an
    // iterator runs past its end.
    ASSERT_GE(lines.size(), 29u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 23, lines.begin() + 29), expected)
        << "answer " << answer;
    EXPECT_EQ(inputs.physics.print_interval_yd_or_m, 4.9);
    EXPECT_EQ(inputs.physics.max_range_yd_or_m, 500);
  }
}

TEST_F(CaseDialogue, LongTableAnsweredYAsksBothRangesAgain) {
  // Y leads back to the interval, with 4.9 now the default, and then to the range. The new pair
  // gives 101 lines (500 / 5 + 1), and the expected rows go on to the wind without a second
  // warning.
  const std::vector<std::string> lines =
      run_case(std::string(9, '\n') + typed({"4.9", "", "Y", "5", ""}) + std::string(4, '\n'));
  const std::vector<std::string> expected = {
      "ENTER RANGE PRINT INTERVAL (YARDS): [ 50 ] ? 4.9",
      "",
      "ENTER RANGE TO TERMINATE TRAJECTORY (YARDS): [ 500 ] ?",
      "",
      "THIS PRINT INTERVAL GIVES OVER 100 LINES OF OUTPUT!",
      "INCREASE PRINT STEP? (ENTER Y FOR YES, N FOR NO:)? Y",
      "",
      "ENTER RANGE PRINT INTERVAL (YARDS): [ 4.9 ] ? 5",
      "",
      "ENTER RANGE TO TERMINATE TRAJECTORY (YARDS): [ 500 ] ?",
      "",
      "ENTER RANGE WIND SPEED (MILES/HOUR): [ 0 ] ?",
  };
  ASSERT_GE(lines.size(), 33u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 21, lines.begin() + 33), expected);
  EXPECT_EQ(inputs.physics.print_interval_yd_or_m, 5);
}

// Releases keys as typed ahead once the given number of ENTERs has been read.
class TypingAheadKeyboard : public Keyboard {
 public:
  TypingAheadKeyboard(std::string_view answers, int after_enters, std::string_view ahead)
      : keys_(answers), after_enters_(after_enters), ahead_(ahead) {}
  Key read_key() override {
    const Key key = keys_.read_key();
    // The && counts just ENTERs, and the equality holds once. The extra keys are queued before
    // this ENTER is returned, so they are already waiting when the dialogue acts on it.
    if (key.code == KEY_ENTER && ++enters_ == after_enters_) keys_.type_ahead(ahead_);
    return key;
  }
  std::optional<Key> poll_key() override { return keys_.poll_key(); }
  bool used_up() const { return keys_.used_up(); }

 private:
  ScriptedKeyboard keys_;
  int enters_ = 0;
  int after_enters_;
  std::string ahead_;
};

// The eleventh ENTER ends the range answer: nine defaults, the 4.9, then the range. If the early Y
// were dropped, the 5 would answer the warning and the interval would stay 4.9. The fixture is not
// used because its console is tied to a plain ScriptedKeyboard.
TEST(LineWarning, AnswerTypedAheadIsTakenNotDiscarded) {
  // The Y arrives while the range answer is being finished: the warning must read it.
  TypingAheadKeyboard keys(
      std::string(9, '\n') + typed({"4.9", "", "5", ""}) + std::string(4, '\n'), 11, "Y\n");
  MemoryScreen screen;
  OutputChannel out{screen};
  FakeClock clock;
  Console console{out, keys, clock};
  CaseInputs inputs;
  ask_case_inputs(console, inputs);
  EXPECT_TRUE(keys.used_up());
  EXPECT_EQ(inputs.physics.print_interval_yd_or_m, 5);
}

TEST_F(CaseDialogue, ZeroIntervalStopsWithDivisionByZero) {
  // The script ends after the range because the zero interval is expected to stop the run at the
  // line check, before the wind questions.
  const Error stop = stop_of([&] { run_case(std::string(9, '\n') + typed({"0", ""})); });
  EXPECT_EQ(stop.code, ErrorCode::division_by_zero);
  EXPECT_EQ(stop.place, kovalt_place::line_check);
}

TEST(LineCount, IntervalsInTheRangeRoundedPlusTheMuzzleRow) {
  struct Case {
    double max_range;
    double print_interval;
    double lines;
  };
  // 500 / 4.9 is 102.04, so 102 intervals and the muzzle row make 103. A half rounds up, 525 / 50
  // = 10.5 to 11, giving 12, while 520 / 50 = 10.4 gives 11. A zero range still has the muzzle
  // row.
  const Case cases[] = {
      {500, 50, 11}, {500, 5, 101}, {500, 4.9, 103}, {525, 50, 12},
      {520, 50, 11}, {0, 50, 1},    {500, 600, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(table_line_count(c.max_range, c.print_interval), c.lines)
        << c.max_range << " / " << c.print_interval;
  EXPECT_EQ(stop_of([] { table_line_count(0, 0); }).code, ErrorCode::division_by_zero);
}

}  // namespace
}  // namespace kv
