/*
 * Drives read_line and poll_key with scripted keys and checks the returned line, the screen's
 * cells and the cursor. Keys are taken in the order they were queued, so a test scripts the whole
 * exchange before it calls. Many of the row comparisons run on past the expected text into blanks,
 * because an erased character must be gone from the screen as well as from the line.
 */
#include "console/line_input.hpp"

#include <gtest/gtest.h>

#include "console/memory_platform.hpp"
#include "kovalt/error.hpp"

namespace kv {
namespace {

// Members are built in declaration order: out needs screen, and console needs out, keys and clock,
// so console stays last.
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
  // Two erasures leave 1, and the 9 lands where the 2 stood; the blank after it is where the 3
  // was.
  keys.answer("9\n");
  EXPECT_EQ(read_line(console).text, "19");
  EXPECT_EQ(screen.row_text(1).substr(0, 6), "? 19  ");
}

TEST_F(ReadLine, EscAndCtrlUEraseTheWholeLineButNotThePrompt) {
  // Each key gets a screen, channel and keyboard of its own, so row 1 holds this round's echo
  // only.
  for (const Key kill : {Key::character(KEY_ESC), Key::special(SCAN_LINE_KILL)}) {
    MemoryScreen fresh;
    OutputChannel fresh_out(fresh);
    ScriptedKeyboard fresh_keys;
    Console fresh_console{fresh_out, fresh_keys, clock};
    fresh_keys.answer("abc");
    fresh_keys.answer_key(kill);
    fresh_keys.answer_key(kill);  // empty: nothing
    // On an empty line there is nothing to erase: going back further would eat into "Q? ".
    fresh_keys.answer_key(Key::character(KEY_BACKSPACE));
    fresh_keys.answer("d\n");
    EXPECT_EQ(read_line(fresh_console, "Q").text, "d") << "scan " << kill.scan;
    EXPECT_EQ(fresh.row_text(1).substr(0, 6), "Q? d  ") << "scan " << kill.scan;
  }
}

TEST_F(ReadLine, CtrlDOnAnEmptyLineEndsTheInput) {
  // The line is empty by erasure, not for want of typing: what counts is what it holds when Ctrl-D
  // comes.
  keys.answer("a");
  keys.answer_key(Key::character(KEY_BACKSPACE));
  keys.answer_key(Key::special(SCAN_END_OF_FILE));
  keys.answer("never read\n");
  EXPECT_THROW(read_line(console, "Q"), EndOfInput);
  EXPECT_EQ(screen.row_text(1).substr(0, 4), "Q?  ");
  EXPECT_FALSE(keys.used_up());
}

TEST_F(ReadLine, CtrlDOnATypedLineDoesNothing) {
  keys.answer("ab");
  keys.answer_key(Key::special(SCAN_END_OF_FILE));
  keys.answer("c\n");
  EXPECT_EQ(read_line(console, "Q").text, "abc");
  EXPECT_EQ(screen.row_text(1).substr(0, 7), "Q? abc ");
}

// From a file of answers the bytes of Ctrl-D and Ctrl-U are characters like any other.
TEST_F(ReadLine, ControlBytesOfAFileAreCharactersOfTheAnswer) {
  // A hex escape takes every hex digit after it, so the b needs a literal of its own; joined on,
  // it would be read as \x15b.
  keys.answer(std::string("a\x04\x15") + "b\n");
  EXPECT_EQ(read_line(console).text,
            "a\x04\x15"
            "b");
}

TEST_F(ReadLine, KeysWithoutACodeAreIgnored) {
  keys.answer("a");
  keys.answer_key(Key::special(72));  // up arrow
  keys.answer("b\n");
  EXPECT_EQ(read_line(console).text, "ab");
}

TEST_F(ReadLine, TheLineHoldsAtMost255CharactersUntilErased) {
  // Of the 300, 255 are held and 45 dropped. The backspace leaves 254, y fills the line again and
  // z is dropped.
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
  // The first backspace clears row 2; the second must step back over the row's edge to column 80
  // of row 1.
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
  // Polling does not wait: a scripted answer stays unseen, while a key typed ahead is there to
  // take.
  keys.answer("B");  // not yet typed
  EXPECT_EQ(poll_key(console), "");
}

}  // namespace
}  // namespace kv
