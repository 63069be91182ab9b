// SystemConsole and the signal handlers that hand the terminal back and take it again.

#include "console/system_console.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "console/clocks.hpp"
#include "console/keyboards.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {

// Signals that end the program: the terminal is handed back, then the signal ends it as usual.
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};
constexpr int JOB_SIGNALS[] = {SIGTSTP, SIGCONT};

// What the handlers need to hand the terminal back and take it again. A signal handler cannot
// reach an object, so this is the one process-wide state; it is changed only while the handled
// signals are blocked, and only by the one SystemConsole that owns the terminal.
struct Handover {
  volatile std::sig_atomic_t active = 0;
  int in_fd = -1;  // the raw keyboard, or -1
  termios cooked{};
  termios raw{};
  int out_fd = -1;  // the ANSI screen, or -1
  const std::atomic<int>* restore_row = nullptr;
  int wake_fd = -1;  // written on SIGCONT, read by the keyboard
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

void set_default(int signal) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void on_fatal_signal(int signal) {
  const int saved_errno = errno;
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

void on_stop_signal(int) {
  const int saved_errno = errno;
  if (handover.active) hand_back();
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
  if (handover.active) ::sigaction(SIGTSTP, &ours, nullptr);
  errno = saved_errno;
}

void on_continue_signal(int) {
  const int saved_errno = errno;
  if (handover.active) {
    take_back();
    if (handover.wake_fd >= 0) {
      const char wake = 1;
      [[maybe_unused]] const ssize_t ignored = ::write(handover.wake_fd, &wake, 1);
    }
  }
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
  if (current.sa_handler == SIG_IGN && signal != SIGCONT) return;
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
    auto screen = std::make_unique<TranscriptScreen>(out_fd);
    transcript_ = screen.get();
    screen_ = std::move(screen);
    clock_ = std::make_unique<UnpausedClock>();  // no pauses in a transcript
  }

  termios cooked{};
  const bool raw_keyboard = in_tty && ::tcgetattr(in_fd, &cooked) == 0;
  if (raw_keyboard && tty_screen_ != nullptr) {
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
    TtyScreen* screen = tty_screen_;
    keyboard_ = std::make_unique<TtyKeyboard>(in_fd, wake_read_, [screen] {
      if (screen != nullptr) screen->redraw();
    });
  } else {
    keyboard_ = std::make_unique<StreamKeyboard>(in_fd);
  }

  if (!raw_keyboard && !out_tty) return;  // no terminal to look after

  const sigset_t handled = handled_signals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &handled, &before);
  handover.in_fd = raw_keyboard ? in_fd : -1;
  handover.cooked = cooked;
  handover.raw = raw_mode(cooked);
  handover.out_fd = out_tty ? out_fd : -1;
  handover.restore_row = tty_screen_ != nullptr ? &tty_screen_->restore_row() : nullptr;
  handover.wake_fd = wake_write_;
  handover.active = 1;
  owns_terminal_ = true;
  install_handlers();
  static const bool backstop_registered = std::atexit(at_exit_backstop) == 0;
  (void)backstop_registered;
  if (raw_keyboard) ::tcsetattr(in_fd, TCSANOW, &handover.raw);
  // A failed write here shows again, as error 57, at the first flush of the screen.
  if (out_tty) {
    const std::string_view setup = tty_setup_bytes();
    write_fully(out_fd, setup.data(), setup.size());
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

SystemConsole::~SystemConsole() {
  restore();
  // The keyboard polls the wake pipe until here; it goes only with the console.
  for (int fd : {wake_read_, wake_write_})
    if (fd >= 0) ::close(fd);
}

bool SystemConsole::screen_pipe_closed() const {
  return (tty_screen_ != nullptr && tty_screen_->pipe_closed()) ||
         (transcript_ != nullptr && transcript_->pipe_closed());
}

void SystemConsole::restore() {
  if (restored_) return;
  restored_ = true;
  try {
    if (tty_screen_ != nullptr) tty_screen_->flush();
    if (transcript_ != nullptr) transcript_->finish();
  } catch (const Error&) {
    // The screen failed; the terminal modes below are still put back.
  }
  if (owns_terminal_) {
    const sigset_t handled = handled_signals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    if (handover.active) hand_back();
    handover.active = 0;
    uninstall_handlers();
    handover.in_fd = -1;
    handover.out_fd = -1;
    handover.restore_row = nullptr;
    handover.wake_fd = -1;
    owns_terminal_ = false;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);  // a pending signal now takes its old course
  }
}

}  // namespace kv
