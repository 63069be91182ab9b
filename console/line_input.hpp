#pragma once
// One typed line: read and edited at the keyboard with echo (read_line), the answer items taken
// from it (next_text), and the one text-to-number conversion of the system (parse_number).

#include <cstddef>
#include <string>
#include <string_view>

#include "console/output/output_channel.hpp"
#include "console/platform.hpp"
#include "kovalt/parse_number.hpp"

namespace kv {

inline constexpr std::size_t LINE_CAPACITY = 255;

struct InputLine {
  std::string text;
  std::size_t position = 0;
};

// The keyboard and the screen that echoes it, as one dialogue console.
struct Console {
  OutputChannel& screen;
  Keyboard& keyboard;
  Clock& clock;
};

// The editing of one line as a pure state machine: feed() takes one key and says what the
// screen must show for it. Esc and Ctrl-U erase the whole line; Ctrl-D on an empty line is the
// end of the answers, and on a non-empty one does nothing.
class LineEditor {
 public:
  enum class Action { none, echo, erase, erase_all, done, end_of_input };
  // For erase_all, erased() says how many characters to erase.
  Action feed(Key key);
  const std::string& text() const { return text_; }
  std::size_t erased() const { return erased_; }

 private:
  std::string text_;
  std::size_t erased_ = 0;
};

// Prints `prompt` (no fit rule) and "? ", reads one edited line, ends the screen line. Ctrl-D
// on an empty line throws EndOfInput, as the end of a file of answers does.
InputLine read_line(Console& console, std::string_view prompt = {});

// The next item of the line: quoted text, or text up to a comma (trailing blanks kept).
std::string next_text(InputLine& line);

// The next waiting key as text: empty, one character, or NUL and the scan code.
std::string poll_key(Console& console);

}  // namespace kv
