// SystemConsole and the signal handlers that hand the terminal back and take it again.

#include "console/system_console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/clocks.hpp"
#include "console/keyboards.hpp"
#include "console/output/places.hpp"
#include "console/signal_stop.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {

// Signals that end the program: the terminal is handed back, then the signal ends it as usual.
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};
constexpr int JOB_SIGNALS[] = {SIGTSTP, SIGCONT, SIGWINCH, SIGALRM};

// What the handlers need to hand the terminal back and take it again. A signal handler cannot
// reach an object, so this is the one process-wide state; it is changed only while the handled
// signals are blocked, and only by the one SystemConsole that owns the terminal.
struct Handover {
  volatile std::sig_atomic_t active = 0;
  volatile std::sig_atomic_t defer = 0;  // the screen is a transcript: signals end by unwinding
  int in_fd = -1;                        // the raw keyboard, or -1
  termios cooked{};
  termios raw{};
  int out_fd = -1;  // the ANSI screen, or -1
  const std::atomic<int>* restore_row = nullptr;
  TtyScreen* screen = nullptr;  // marked stale when a repaint is due, or null
  int wake_fd = -1;             // written on SIGCONT and SIGWINCH, read by the keyboard
  volatile std::sig_atomic_t continued = 0;  // SIGCONT came since the last stop began
  struct sigaction previous[std::size(FATAL_SIGNALS) + std::size(JOB_SIGNALS)] = {};
  bool installed[std::size(FATAL_SIGNALS) + std::size(JOB_SIGNALS)] = {};
};
Handover handover;

// Cooked mode and the screen as found, the cursor under the output. Async-signal-safe.
void hand_back() noexcept {
  if (handover.out_fd >= 0) {
    char bytes[64];
    const int row = handover.restore_row != nullptr ? handover.restore_row->load() : 1;
    write_fully(handover.out_fd, bytes, format_tty_restore(bytes, row));
  }
  if (handover.in_fd >= 0) ::tcsetattr(handover.in_fd, TCSANOW, &handover.cooked);
}

// Raw mode and the scrolling region again after a stop. Async-signal-safe.
void take_back() noexcept {
  if (handover.in_fd >= 0) ::tcsetattr(handover.in_fd, TCSANOW, &handover.raw);
  if (handover.out_fd >= 0) {
    const std::string_view resume = tty_resume_bytes();
    write_fully(handover.out_fd, resume.data(), resume.size());
  }
}

// A repaint is due: the keyboard repaints at its next wait, and until then nothing is drawn
// on a terminal whose contents or size are unknown. Async-signal-safe.
void ask_repaint() noexcept {
  if (handover.wake_fd < 0) return;  // nobody would repaint: keep drawing
  if (handover.screen != nullptr) handover.screen->mark_stale();
  const char wake = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(handover.wake_fd, &wake, 1);
}

void set_default(int signal) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void on_fatal_signal(int signal) {
  const int saved_errno = errno;
  // With a transcript on the screen the program ends by unwinding first (see signal_stop.hpp);
  // an alarm ends it in a second should it not get there.
  if (handover.defer && (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) &&
      note_signal(signal)) {
    ::alarm(1);
    errno = saved_errno;
    return;
  }
  if (handover.active) {
    hand_back();
    handover.active = 0;
  }
  set_default(signal);
  // Still blocked while the handler runs: it ends the program with its default action as soon
  // as the handler returns.
  ::raise(signal);
  errno = saved_errno;
}

// The unwinding after a noted signal did not come in time: end by that signal now.
void on_alarm_signal(int) {
  const int signal = noted_signal();
  if (signal == 0) return;
  if (handover.active) {
    hand_back();
    handover.active = 0;
  }
  set_default(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
}

void on_stop_signal(int) {
  const int saved_errno = errno;
  if (handover.active) hand_back();
  handover.continued = 0;
  struct sigaction ours {};
  ::sigaction(SIGTSTP, nullptr, &ours);
  set_default(SIGTSTP);
  ::raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &stop, &before);  // stops here until SIGCONT
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (handover.active) {
    ::sigaction(SIGTSTP, &ours, nullptr);
    // The kernel discards the stop of an orphaned process group (the first process of a tmux
    // pane, `ssh -t host Kovalt`): nobody could continue it. The dialogue goes on, so the
    // terminal is taken back at once.
    if (!handover.continued) {
      take_back();
      ask_repaint();
    }
  }
  errno = saved_errno;
}

void on_continue_signal(int) {
  const int saved_errno = errno;
  handover.continued = 1;
  if (handover.active) {
    take_back();
    ask_repaint();
  }
  errno = saved_errno;
}

void on_resize_signal(int) {
  const int saved_errno = errno;
  if (handover.active) ask_repaint();
  errno = saved_errno;
}

void at_exit_backstop() {
  if (handover.active) {
    hand_back();
    handover.active = 0;
  }
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : FATAL_SIGNALS)
    sigaddset(&set, signal);
  for (int signal : JOB_SIGNALS)
    sigaddset(&set, signal);
  return set;
}

void install(std::size_t slot, int signal, void (*handler)(int)) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  // A signal the parent chose to ignore (nohup, a background job) stays ignored.
  if (current.sa_handler == SIG_IGN && signal != SIGCONT && signal != SIGWINCH) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read wakes up
  if (::sigaction(signal, &action, &handover.previous[slot]) == 0) handover.installed[slot] = true;
}

void install_handlers() {
  std::size_t slot = 0;
  for (int signal : FATAL_SIGNALS)
    install(slot++, signal, on_fatal_signal);
  install(slot++, SIGTSTP, on_stop_signal);
  install(slot++, SIGCONT, on_continue_signal);
  install(slot++, SIGWINCH, on_resize_signal);
  install(slot++, SIGALRM, on_alarm_signal);
}

void uninstall_handlers() {
  std::size_t slot = 0;
  auto put_back = [&slot](int signal) {
    if (handover.installed[slot]) ::sigaction(signal, &handover.previous[slot], nullptr);
    handover.installed[slot] = false;
    ++slot;
  };
  for (int signal : FATAL_SIGNALS)
    put_back(signal);
  for (int signal : JOB_SIGNALS)
    put_back(signal);
}

termios raw_mode(const termios& cooked) {
  termios raw = cooked;
  // One key at a time, no echo, Enter as 13, Ctrl-S and Ctrl-Q as keys; ISIG stays on so Ctrl-C
  // and Ctrl-Z still send their signals.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

SystemConsole::SystemConsole(int in_fd, int out_fd) {
  const bool in_tty = ::isatty(in_fd) == 1;
  const bool out_tty = ::isatty(out_fd) == 1;
  if ((in_tty || out_tty) && handover.active)
    throw std::logic_error("the terminal is already owned by another SystemConsole");

  if (out_tty) {
    auto screen = std::make_unique<TtyScreen>(out_fd);
    tty_screen_ = screen.get();
    screen_ = std::move(screen);
    clock_ = std::make_unique<MonotonicClock>();
  } else {
    transcript_output_ = std::make_unique<FdTranscript>(out_fd);
    auto screen = std::make_unique<TranscriptScreen>(*transcript_output_);
    transcript_ = screen.get();
    screen_ = std::move(screen);
    clock_ = std::make_unique<UnpausedClock>();  // no pauses in a transcript
  }

  termios cooked{};
  const bool raw_keyboard = in_tty && ::tcgetattr(in_fd, &cooked) == 0;
  if (tty_screen_ != nullptr) {
    int fds[2];
    if (::pipe(fds) == 0) {
      wake_read_ = fds[0];
      wake_write_ = fds[1];
      for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
  }
  if (raw_keyboard) {
    keyboard_ = std::make_unique<TtyKeyboard>(in_fd, wake_read_, [this] { repaint(); });
  } else {
    keyboard_ = std::make_unique<StreamKeyboard>(in_fd);
  }

  if (!raw_keyboard && !out_tty) {
    // No terminal to look after; the transcript still gets its open row at a signal.
    const sigset_t handled = handled_signals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    handover.defer = 1;
    handles_signals_ = true;
    install_handlers();
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }

  const sigset_t handled = handled_signals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &handled, &before);
  handover.in_fd = raw_keyboard ? in_fd : -1;
  handover.cooked = cooked;
  handover.raw = raw_mode(cooked);
  handover.out_fd = out_tty ? out_fd : -1;
  handover.restore_row = tty_screen_ != nullptr ? &tty_screen_->restore_row() : nullptr;
  handover.screen = wake_write_ >= 0 ? tty_screen_ : nullptr;
  if (handover.screen != nullptr) tty_screen_->set_repaint([this] { repaint(); });
  handover.wake_fd = wake_write_;
  handover.active = 1;
  handover.defer = transcript_ != nullptr ? 1 : 0;
  owns_terminal_ = true;
  handles_signals_ = true;
  install_handlers();
  static const bool backstop_registered = std::atexit(at_exit_backstop) == 0;
  (void)backstop_registered;
  if (raw_keyboard) ::tcsetattr(in_fd, TCSANOW, &handover.raw);
  // A failed write here shows again, as error 57, at the first flush of the screen.
  if (out_tty) {
    const std::string_view setup = tty_setup_bytes();
    write_fully(out_fd, setup.data(), setup.size());
  }
  out_fd_ = out_fd;
  // Too small from the start: nothing is drawn until the first wait for a key has shown why.
  if (wake_write_ >= 0 && !terminal_fits()) ask_repaint();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool SystemConsole::terminal_fits() const {
  winsize size{};
  // A terminal that does not tell its size (0 x 0) is taken to be large enough.
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return true;
  return size.ws_col >= LINE_WIDTH && size.ws_row >= SCREEN_ROWS;
}

void SystemConsole::repaint() {
  // Every wake-up so far is seen to by this one repaint.
  char drain[16];
  while (::read(wake_read_, drain, sizeof drain) > 0) {
  }
  for (;;) {
    winsize size{};
    if (terminal_fits()) {
      tty_screen_->redraw();
      return;
    }
    ::ioctl(out_fd_, TIOCGWINSZ, &size);
    tty_screen_->show_too_small(size.ws_col, size.ws_row);
    // Wait for the next resize (or continue). Keys stay queued in the terminal for later;
    // Ctrl-C still ends the program through its signal.
    pollfd fds[2] = {{wake_read_, POLLIN, 0}, {out_fd_, 0, 0}};
    while (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR)
        error_stop(ErrorCode::device_io, console_place::keyboard_read,
                   std::string("waiting for the terminal to grow: ") + std::strerror(errno));
    }
    if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      error_stop(ErrorCode::device_io, console_place::terminal_gone, "the terminal is gone");
    while (::read(wake_read_, drain, sizeof drain) > 0) {
    }
  }
}

SystemConsole::~SystemConsole() {
  restore();
  // The keyboard polls the wake pipe until here; it goes only with the console.
  for (int fd : {wake_read_, wake_write_})
    if (fd >= 0) ::close(fd);
}

bool SystemConsole::screen_pipe_closed() const {
  return (tty_screen_ != nullptr && tty_screen_->pipe_closed()) ||
         (transcript_output_ != nullptr && transcript_output_->pipe_closed());
}

void SystemConsole::restore() {
  if (restored_) return;
  restored_ = true;
  try {
    // A repaint still due (a resize just before the end) would drop the last output, the
    // error report perhaps: draw the screen once more where it fits.
    if (tty_screen_ != nullptr) {
      tty_screen_->set_repaint({});  // no wait for a larger terminal on the way out
      if (tty_screen_->stale() && terminal_fits()) tty_screen_->redraw();
    }
    if (tty_screen_ != nullptr) tty_screen_->flush();
    if (transcript_ != nullptr) {
      transcript_->finish();
      transcript_output_->flush();
    }
  } catch (const Error&) {
    // The screen failed; the terminal modes below are still put back.
  }
  if (handles_signals_) {
    const sigset_t handled = handled_signals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    ::alarm(0);  // a noted signal is the caller's to raise now
    if (handover.active) hand_back();
    handover.active = 0;
    handover.defer = 0;
    uninstall_handlers();
    handover.in_fd = -1;
    handover.out_fd = -1;
    handover.restore_row = nullptr;
    handover.screen = nullptr;
    handover.wake_fd = -1;
    owns_terminal_ = false;
    handles_signals_ = false;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);  // a pending signal now takes its old course
  }
}

}  // namespace kv
