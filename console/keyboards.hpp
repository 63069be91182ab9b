#pragma once
// The two real keyboards: a terminal in raw mode, and a pipe or file of answers.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

#include "console/platform.hpp"

namespace kv {

// The keyboard of a terminal in raw mode. Backspace comes as 8 or 127 (both give 8); ESC [ D and
// ESC O D are the Left arrow; other escape sequences are keys without a code; an ESC with no
// sequence byte within a short wait is Esc. While waiting, a byte on `wake_fd` (the program was
// continued after a stop) calls `on_wake`, which repaints the screen.
class TtyKeyboard : public Keyboard {
 public:
  explicit TtyKeyboard(int fd, int wake_fd = -1, std::function<void()> on_wake = {});
  Key read_key() override;
  std::optional<Key> poll_key() override;

 private:
  std::optional<unsigned char> next_byte(int timeout_ms);
  Key decode(unsigned char first);

  int fd_;
  int wake_fd_;
  std::function<void()> on_wake_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Keys from a pipe or file: each byte is a key; "\n", "\r" and "\r\n" are each one Enter. Nothing
// counts as typed ahead. At the end it throws EndOfInput, after one Enter when the last line has
// no line end.
class StreamKeyboard : public Keyboard {
 public:
  explicit StreamKeyboard(int fd);
  Key read_key() override;
  std::optional<Key> poll_key() override { return std::nullopt; }

 private:
  bool fill();

  int fd_;
  std::array<unsigned char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool skip_line_feed_ = false;  // the "\n" of a "\r\n" split across two reads
  bool line_open_ = false;       // bytes given since the last Enter
  bool at_end_ = false;
};

}  // namespace kv
