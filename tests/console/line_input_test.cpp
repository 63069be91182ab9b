#include "console/line_input.hpp"

#include <gtest/gtest.h>

#include "kovalt/error.hpp"
#include "console/memory_platform.hpp"

namespace kv {
namespace {

class ReadLine : public ::testing::Test {
 protected:
  MemoryScreen screen;
  OutputChannel out{screen};
  ScriptedKeyboard keys;
  FakeClock clock;
  Console console{out, keys, clock};
};

TEST_F(ReadLine, PromptAndQuestionMarkPrecedeTheEcho) {
  keys.answer("y\n");
  const InputLine line = read_line(console, "DO AGAIN (y/N)");
  EXPECT_EQ(line.text, "y");
  EXPECT_EQ(line.position, 0u);
  EXPECT_EQ(screen.row_text(1).substr(0, 18), "DO AGAIN (y/N)? y ");
  EXPECT_EQ(out.row(), 2);  // Enter ends the screen line
  EXPECT_EQ(out.column(), 1);
}

TEST_F(ReadLine, BackspaceAndLeftArrowEraseTheLastCharacter) {
  keys.answer("123");
  keys.answer_key(Key::character(KEY_BACKSPACE));
  keys.answer_key(Key::special(SCAN_LEFT_ARROW));
  keys.answer("9\n");
  EXPECT_EQ(read_line(console).text, "19");
  EXPECT_EQ(screen.row_text(1).substr(0, 6), "? 19  ");
}

TEST_F(ReadLine, EscErasesTheWholeLineButNotThePrompt) {
  keys.answer("abc");
  keys.answer_key(Key::character(KEY_ESC));
  keys.answer_key(Key::character(KEY_ESC));  // on an empty line: nothing
  keys.answer_key(Key::character(KEY_BACKSPACE));
  keys.answer("d\n");
  EXPECT_EQ(read_line(console, "Q").text, "d");
  EXPECT_EQ(screen.row_text(1).substr(0, 6), "Q? d  ");
}

TEST_F(ReadLine, KeysWithoutACodeAreIgnored) {
  keys.answer("a");
  keys.answer_key(Key::special(72));  // up arrow
  keys.answer("b\n");
  EXPECT_EQ(read_line(console).text, "ab");
}

TEST_F(ReadLine, TheLineHoldsAtMost255CharactersUntilErased) {
  keys.answer(std::string(300, 'x'));
  keys.answer_key(Key::character(KEY_BACKSPACE));
  keys.answer("yz\n");
  const InputLine line = read_line(console);
  EXPECT_EQ(line.text, std::string(254, 'x') + "y");
  // "? " and 255 echoed characters fill three rows and 17 columns of the fourth.
  EXPECT_EQ(screen.row_text(4).substr(0, 18), std::string(16, 'x') + "y ");
}

TEST_F(ReadLine, EchoWrapsAtColumn80AndErasesAcrossRows) {
  keys.answer(std::string(79, 'w'));  // "? " + 79 = 81 columns: one on row 2
  keys.answer_key(Key::character(KEY_BACKSPACE));
  keys.answer_key(Key::character(KEY_BACKSPACE));
  keys.answer("\n");
  EXPECT_EQ(read_line(console).text, std::string(77, 'w'));
  EXPECT_EQ(screen.row_text(1), "? " + std::string(77, 'w') + " ");
  EXPECT_EQ(screen.row_text(2), std::string(80, ' '));
}

TEST_F(ReadLine, TypedAheadKeysAreEditedIntoTheLine) {
  keys.type_ahead("5");
  keys.answer("0\n");
  EXPECT_EQ(read_line(console).text, "50");
}

TEST_F(ReadLine, EndOfInputPropagates) {
  EXPECT_THROW(read_line(console), EndOfInput);
}

TEST(PollKey, GivesOneCharacterOrNulAndScanCode) {
  MemoryScreen screen;
  OutputChannel out(screen);
  ScriptedKeyboard keys;
  FakeClock clock;
  Console console{out, keys, clock};
  EXPECT_EQ(poll_key(console), "");
  keys.type_ahead("A");
  EXPECT_EQ(poll_key(console), "A");
  keys.answer("B");  // not yet typed
  EXPECT_EQ(poll_key(console), "");
}

}  // namespace
}  // namespace kv
