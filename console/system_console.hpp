#pragma once
// The owner of the terminal for the run of a program: picks the real devices and hands the
// terminal back on every way out.

#include <memory>

#include "console/fd_transcript.hpp"
#include "console/output/transcript_screen.hpp"
#include "console/platform.hpp"
#include "console/tty_screen.hpp"

namespace kv {

// Owns the terminal for the run of a program. Picks the ANSI screen when `out_fd` is a terminal
// (else a transcript) and the raw keyboard when `in_fd` is one (else a stream of answers), and a
// clock that pauses only on a terminal. Sets raw mode and the screen up, and restores both at
// the end, at exit(), on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGABRT (then ends by the
// signal), and around a stop by Ctrl-Z (taken back at once when the stop is discarded, in an
// orphaned process group). On the ANSI screen a resize or a continue repaints the screen at
// the next wait for a key or the next output, whichever comes first, and a terminal smaller
// than 80x25 gets a message and a wait instead. One at a time per process.
class SystemConsole {
 public:
  explicit SystemConsole(int in_fd = 0, int out_fd = 1);
  ~SystemConsole();  // restore()
  SystemConsole(const SystemConsole&) = delete;
  SystemConsole& operator=(const SystemConsole&) = delete;

  Screen& screen() { return *screen_; }
  Keyboard& keyboard() { return *keyboard_; }
  Clock& clock() { return *clock_; }
  bool screen_is_terminal() const { return tty_screen_ != nullptr; }
  // Flushes the screen and hands the terminal back as it was found. Idempotent.
  void restore();
  // The screen output failed because nothing reads the pipe it goes to.
  bool screen_pipe_closed() const;

 private:
  bool terminal_fits() const;
  // At a wake-up (continued, resized): the screen drawn again from its shadow when the terminal
  // holds 80x25, else a message saying so and a wait until it does.
  void repaint();

  std::unique_ptr<FdTranscript> transcript_output_;  // before the screen that writes to it
  std::unique_ptr<Screen> screen_;
  TtyScreen* tty_screen_ = nullptr;
  TranscriptScreen* transcript_ = nullptr;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Clock> clock_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  bool owns_terminal_ = false;
  bool handles_signals_ = false;
  bool restored_ = false;
  int out_fd_ = -1;
};

}  // namespace kv
