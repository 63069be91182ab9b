/*
 * Runs the console's prompted questions against an in-memory screen, a scripted keyboard and a
 * fake clock. A test queues the typed answers before it asks, then checks the default shown in
 * brackets, the value stored, or the error thrown when a number does not fit its variable.
 */
#include "console/prompted_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "console/memory_platform.hpp"
#include "kovalt/error.hpp"

namespace kv {
namespace {

class Asking : public ::testing::Test {
 protected:
  // The question row as the user sees it, trailing spaces removed.
  std::string row(int r) {
    std::string text = screen.row_text(r);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased and an empty string comes back.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  MemoryScreen screen;
  // Declared in this order because out is built from screen, and console from out, keys and clock.
  OutputChannel out{screen};
  ScriptedKeyboard keys;
  FakeClock clock;
  Console console{out, keys, clock};
};

TEST_F(Asking, DefaultsShowInBracketsWithTheirSignPositions) {
  double velocity = 2800;
  double wind = -5;
  double zero = 0;
  keys.answer("\n\n\n");
  out.print_text("ENTER MUZZLE VELOCITY (FEET/SECOND):");
  ask_number(console, velocity);
  ask_number(console, wind);
  ask_number(console, zero);
  EXPECT_EQ(screen.row_text(1).substr(0, 48), "ENTER MUZZLE VELOCITY (FEET/SECOND): [ 2800 ] ? ");
  EXPECT_EQ(screen.row_text(2).substr(0, 9), " [-5 ] ? ");
  EXPECT_EQ(screen.row_text(3).substr(0, 9), " [ 0 ] ? ");
  EXPECT_EQ(velocity, 2800);
  EXPECT_EQ(out.row(), 4);
  EXPECT_EQ(out.column(), 1);
}

TEST_F(Asking, AnswersAndWhatTheyStore) {
  struct Case {
    const char* typed;
    double stored;
  };
  // An empty first field keeps the 2800, but text that is no number stores 0. A comma ends the
  // number, so "1,5" gives 1, and D marks an exponent like E, so 1D2 gives 100.
  const Case cases[] = {
      {"\n", 2800}, {"   \n", 2800}, {",12\n", 2800},     {"2750\n", 2750}, {"3000 FPS\n", 3000},
      {"1,5\n", 1}, {"ABC\n", 0},    {"\"-.5E1\"\n", -5}, {" 1D2\n", 100},
  };
  for (const Case& c : cases) {
    double value = 2800;
    keys.answer(c.typed);
    ask_number(console, value);
    EXPECT_EQ(value, c.stored) << "typed " << c.typed;
  }
}

TEST_F(Asking, FixedDefaultShowsThroughTheFormat) {
  // 0.4f widened to double is not 0.4, so the last check shows that an empty answer leaves the
  // value untouched, not rounded to the digits shown.
  double bc = static_cast<double>(0.4f);
  keys.answer("\n");
  ask_number_fixed(console, bc);
  EXPECT_EQ(row(1), " [   0.400 ] ?");
  EXPECT_EQ(bc, static_cast<double>(0.4f));
}

TEST_F(Asking, TextKeepsCaseAndLosesQuotes) {
  std::string answer = "Y";
  keys.answer("n\n");
  ask_text(console, answer);
  EXPECT_EQ(row(1), " [ Y ] ? n");
  EXPECT_EQ(answer, "n");
  keys.answer("\"a,b\"\n");
  ask_text(console, answer);
  EXPECT_EQ(answer, "a,b");
  keys.answer("G7 , x\n");
  ask_text(console, answer);
  EXPECT_EQ(answer, "G7 ");
  keys.answer("\n");
  ask_text(console, answer);
  EXPECT_EQ(answer, "G7 ");
}

TEST_F(Asking, KeysTypedAheadAreDiscarded) {
  double value = 1;
  keys.type_ahead("999\n");
  keys.answer("7\n");
  ask_number(console, value);
  EXPECT_EQ(value, 7);
}

TEST_F(Asking, SingleMemberShowsSevenDigitsAndRoundsToSingle) {
  float pressure = 29.528f;
  keys.answer("\n0.1\n");
  ask_number(console, pressure);
  EXPECT_EQ(row(1), " [ 29.528 ] ?");
  ask_number(console, pressure);
  EXPECT_EQ(pressure, 0.1f);
}

TEST_F(Asking, NumbersTooLargeForTheVariableStopWithError6) {
  double wide = 0;
  float narrow = 0;
  // 1E400 is beyond a double (about 1.8E308) and 1E39 beyond a float (about 3.4E38), while 1E300
  // still fits the double.
  keys.answer("1E400\n");
  try {
    ask_number(console, wide);
    ADD_FAILURE() << "1E400 was stored";
  } catch (const Error& stop) {
    EXPECT_EQ(stop.code, ErrorCode::overflow);
  }
  keys.answer("1E39\n");
  try {
    ask_number(console, narrow);
    ADD_FAILURE() << "1E39 was stored in a single";
  } catch (const Error& stop) {
    EXPECT_EQ(stop.code, ErrorCode::overflow);
  }
  keys.answer("1E300\n");
  ask_number(console, wide);
  EXPECT_EQ(wide, 1e300);
}

TEST(PauseShort, ReturnsNoEarlierThanThePause) {
  FakeClock clock;
  pause_short(clock);
  EXPECT_GE(clock.now(), static_cast<double>(PAUSE_SECONDS));
  EXPECT_EQ(static_cast<double>(PAUSE_SECONDS), 0.20000000298023224);
}

}  // namespace
}  // namespace kv
