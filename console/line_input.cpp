/*
 * Reads one line from the keyboard: the editor turns each key into a change of its text and an
 * action, and the loop mirrors that action on the screen, so text and screen stay in step.
 */
#include "console/line_input.hpp"

#include "kovalt/error.hpp"

namespace kv {

LineEditor::Action LineEditor::feed(Key key) {
  if (key.code == KEY_ENTER) return Action::done;
  if (key.code == KEY_BACKSPACE || (key.code < 0 && key.scan == SCAN_LEFT_ARROW)) {
    if (text_.empty()) return Action::none;
    text_.pop_back();
    return Action::erase;
  }
  const bool special = key.code < 0;
  // End of file counts only on an empty line; after typed text it is ignored.
  if (special && key.scan == SCAN_END_OF_FILE)
    return text_.empty() ? Action::end_of_input : Action::none;
  if (key.code == KEY_ESC || (special && key.scan == SCAN_LINE_KILL)) {
    if (text_.empty()) return Action::none;
    // Taken before the clear, because read_line erases one screen character for each: "12.5" gives
    // 4.
    erased_ = text_.size();
    text_.clear();
    return Action::erase_all;
  }
  // Keys without a code, and characters beyond the capacity, are dropped without an echo.
  if (key.code < 0 || text_.size() >= LINE_CAPACITY) return Action::none;
  text_ += static_cast<char>(key.code);
  return Action::echo;
}

InputLine read_line(Console& console, std::string_view prompt) {
  OutputChannel& screen = console.screen;
  for (char ch : prompt)
    screen.echo(ch);
  screen.print_text("? ");
  LineEditor editor;
  for (;;) {
    screen.show_cursor();
    const LineEditor::Action action = editor.feed(console.keyboard.read_key());
    switch (action) {
      case LineEditor::Action::none:
        break;
      case LineEditor::Action::echo:
        screen.echo(editor.text().back());
        break;
      case LineEditor::Action::erase:
        screen.erase_back();
        break;
      case LineEditor::Action::erase_all:
        for (std::size_t i = 0; i < editor.erased(); ++i)
          screen.erase_back();
        break;
      case LineEditor::Action::end_of_input:
        throw EndOfInput{};
      case LineEditor::Action::done:
        screen.end_line();
        screen.show_cursor();
        return InputLine{editor.text(), 0};
    }
  }
}

std::string poll_key(Console& console) {
  const std::optional<Key> key = console.keyboard.poll_key();
  if (!key) return {};
  if (key->code >= 0) return std::string(1, static_cast<char>(key->code));
  // A key without a code gives two characters, NUL and its scan code, so the length tells it from
  // a plain key.
  return std::string{'\0', static_cast<char>(key->scan)};
}

}  // namespace kv
