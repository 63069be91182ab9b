/*
 * Checks how next_text cuts a typed line into items and how far it moves the line's position. The
 * position is all that carries over between calls, so each call goes on where the last one
 * stopped. Fixed cases pin the rules for blanks, commas and quotes, and random bytes check that
 * the reading always gets on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "console/line_input.hpp"

namespace kv {
namespace {

struct ItemsCase {
  std::string line;
  std::vector<std::string> items;  // in order; one more read after them gives ""
};

// Blanks before an item are dropped and those after an unquoted one kept. A closing quote ends its
// item even without a comma: "ab"cd,e gives ab, cd and e.
TEST(NextText, TakesItemsInOrderKeepingTrailingBlanks) {
  // clang-format off
  const std::vector<ItemsCase> cases = {
      {"",                {""}},
      {" \t\n ",          {""}},
      {"Y",               {"Y"}},
      {"Y ",              {"Y "}},
      {" Y",              {"Y"}},
      {"y, whatever",     {"y", "whatever"}},
      {"1, 2 ,3",         {"1", "2 ", "3"}},
      {"a,,b",            {"a", "", "b"}},
      {"a,",              {"a"}},
      {"\"a,b\"",         {"a,b"}},
      {"\" a,b \" \t, c", {" a,b ", "c"}},
      {"\"ab\"cd,e",      {"ab", "cd", "e"}},
      {"\"open, to end",  {"open, to end"}},
      {"\"\",x",          {"", "x"}},
  };
  // clang-format on
  for (const ItemsCase& c : cases) {
    InputLine line{c.line, 0};
    for (const std::string& item : c.items)
      EXPECT_EQ(next_text(line), item) << c.line;
    EXPECT_EQ(next_text(line), "") << c.line;
    // An empty item and the end of the line both read as "", so only the position shows that all
    // was taken.
    EXPECT_EQ(line.position, c.line.size()) << c.line;
  }
}

TEST(NextText, LeavesPositionAfterWhatWasTakenAndSkipped) {
  InputLine plain{"ab,cd", 0};
  next_text(plain);
  EXPECT_EQ(plain.position, 3u);

  InputLine quoted{"\"x\"  ,y", 0};
  next_text(quoted);
  // The quoted item ends at 3, two blanks and the comma are skipped, and the y stands at 6.
  EXPECT_EQ(quoted.position, 6u);

  InputLine stale{"abc", 10};  // beyond the text: nothing left
  EXPECT_EQ(next_text(stale), "");
  EXPECT_EQ(stale.position, 3u);
}

TEST(LineItems, ArbitraryBytesNeverStallOrGiveNonFiniteNumbers) {
  // The NUL is added on its own because a string built from a literal stops at the first one.
  const std::string alphabet = std::string("0123456789.+-eEdD&HhOoQqBbF \t\n,\"x\xff") + '\0';
  std::mt19937 random(3);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n)
      text += alphabet[pick(random)];
    ASSERT_TRUE(std::isfinite(parse_number(text))) << text;
    InputLine line{text, 0};
    // A call that took nothing would loop here for ever; the assertion ends the test instead.
    for (std::size_t before = 0; line.position < text.size(); before = line.position) {
      next_text(line);
      ASSERT_GT(line.position, before) << text;
    }
  }
}

}  // namespace
}  // namespace kv
