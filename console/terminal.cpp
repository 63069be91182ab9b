// The ANSI screen, the clock, and SystemConsole with the signal handlers that hand the terminal
// back. Every byte sequence this file sends to a terminal (ESC is byte 27):
//
//   ESC [ r ; c H          CUP: cursor to row r, column c (1-based).
//   ESC [ 0 ; F ; B m      SGR: attributes reset, then foreground F (30-37 or 90-97) and
//   ESC [ 0 ; F ; B ; 5 m       background B (40-47); ";5" blinking (foreground 16-31),
//   ESC [ 0 ; F ; B ; 7 m       ";7" reverse video (the key labels on row 25); both may appear.
//   ESC [ 0 m              SGR 0: all attributes off.
//   ESC D                  IND: at row 24, the bottom of the scrolling region, scrolls it up.
//   ESC [ 1 ; 2 4 r        DECSTBM: scrolling region rows 1-24 (also homes the cursor).
//   ESC [ r                DECSTBM reset: the whole screen scrolls again.
//   ESC [ ? 7 l            DECAWM off: no automatic wrap at the right margin.
//   ESC [ ? 7 h            DECAWM on.
//   ESC [ ? 2 5 h          DECTCEM: cursor visible.
//   ESC [ 2 J              ED: erase the whole screen.
//   ESC [ 2 K              EL: erase the cursor's row.
//
// Characters: only codes 32-126; any other byte is shown as '?', so no typed byte can change
// the terminal's state.

#include "console/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "console/memory_platform.hpp"

namespace kv {

namespace {

// ANSI colour number of each of the eight base colours of the text palette.
constexpr int ANSI_OF_PALETTE[8] = {0, 4, 2, 6, 1, 5, 3, 7};

#define KV_ESC "\x1b"
constexpr char SETUP_BYTES[] = KV_ESC "[?7l" KV_ESC "[1;24r" KV_ESC "[0m" KV_ESC "[2J";
constexpr char RESUME_BYTES[] = KV_ESC "[?7l" KV_ESC "[1;24r";
constexpr char RESTORE_HEAD[] =
    KV_ESC "[r" KV_ESC "[?7h" KV_ESC "[0m" KV_ESC "[?25h" KV_ESC "[25;1H" KV_ESC "[2K" KV_ESC "[";
constexpr char REDRAW_HEAD[] = KV_ESC "[0m" KV_ESC "[2J";
constexpr char SCROLL_UP[] = KV_ESC "D";
#undef KV_ESC

// The bytes that hand the terminal back with the cursor on `row`, column 1. No library calls,
// so a signal handler can use it. `out` holds at least 64 bytes.
std::size_t format_restore(char* out, int row) noexcept {
  std::size_t n = 0;
  for (const char* p = RESTORE_HEAD; *p != '\0'; ++p)
    out[n++] = *p;
  if (row < 1 || row > SCREEN_ROWS) row = SCREEN_ROWS;
  if (row >= 10) out[n++] = static_cast<char>('0' + row / 10);
  out[n++] = static_cast<char>('0' + row % 10);
  for (const char* p = ";1H"; *p != '\0'; ++p)
    out[n++] = *p;
  return n;
}

}  // namespace

bool write_fully(int fd, const char* bytes, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
    } else {
      if (written == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

// ---- TtyScreen ----

TtyScreen::TtyScreen(int fd) : out_(fd, "writing to the terminal") {}

TtyScreen::~TtyScreen() {
  try {
    flush();
  } catch (const Error&) {
    // Nobody is left to report to.
  }
}

void TtyScreen::move_to(int row, int col) {
  append("\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H');
  term_row_ = row;
  term_col_ = col;
}

void TtyScreen::draw(int row, int col, const Cell& cell) {
  if (out_.failed()) return;
  if (term_row_ != row || term_col_ != col) move_to(row, col);
  if (!term_attr_ || !(term_attr_->colors == cell.colors) || term_attr_->reverse != cell.reverse) {
    const int fg = cell.colors.fg & 31;
    const int bg = cell.colors.bg & 7;
    const int fg_code = (fg % 16 >= 8 ? 90 : 30) + ANSI_OF_PALETTE[fg % 8];
    std::string sgr =
        "\x1b[0;" + std::to_string(fg_code) + ';' + std::to_string(40 + ANSI_OF_PALETTE[bg]);
    if (fg >= 16) sgr += ";5";
    if (cell.reverse) sgr += ";7";
    append(sgr + 'm');
    term_attr_ = cell;
  }
  out_.append(cell.ch);
  // With autowrap off the terminal's cursor sticks at column 80; position again after it.
  term_col_ = col < LINE_WIDTH ? col + 1 : 0;
  if (out_.size() >= FdOutput::FLUSH_THRESHOLD) flush();
}

void TtyScreen::use_row(int row) {
  if (row < 1 || row > TEXT_ROWS) return;
  last_used_row_ = std::max(last_used_row_, row);
  restore_row_.store(std::min(last_used_row_ + 1, SCREEN_ROWS));
}

void TtyScreen::put(int row, int col, char ch, Colors colors) {
  if (row < 1 || row > SCREEN_ROWS || col < 1 || col > LINE_WIDTH) return;
  Cell& cell = cells_[row - 1][col - 1];
  cell = Cell{shown_char(ch), colors, false};
  draw(row, col, cell);
  use_row(row);
}

void TtyScreen::erase(int row, int col, Colors colors) {
  put(row, col, ' ', colors);
}

void TtyScreen::leave_row(int row) {
  use_row(row);
}

void TtyScreen::scroll(Colors colors) {
  for (int r = 0; r + 1 < TEXT_ROWS; ++r)
    cells_[r] = cells_[r + 1];
  move_to(TEXT_ROWS, 1);
  append(SCROLL_UP);  // the cursor stays at row 24, column 1
  for (int c = 1; c <= LINE_WIDTH; ++c) {
    Cell& cell = cells_[TEXT_ROWS - 1][c - 1];
    cell = Cell{' ', colors, false};
    draw(TEXT_ROWS, c, cell);
  }
  // What was used moved up with the rows; the new row 24 is blank.
  last_used_row_ = std::max(last_used_row_ - 1, 0);
  restore_row_.store(last_used_row_ + 1);
}

void TtyScreen::clear(bool with_key_row, Colors colors) {
  const int rows = with_key_row ? SCREEN_ROWS : TEXT_ROWS;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= LINE_WIDTH; ++c) {
      Cell& cell = cells_[r - 1][c - 1];
      cell = Cell{' ', colors, false};
      draw(r, c, cell);
    }
  }
  last_used_row_ = 0;
  restore_row_.store(1);
}

void TtyScreen::key_line(bool on, Colors colors) {
  for (int c = 1; c <= LINE_WIDTH; ++c) {
    Cell& cell = cells_[SCREEN_ROWS - 1][c - 1];
    if (on) {
      const KeyLabelCell label = key_label_cell(c);
      cell = Cell{shown_char(label.ch), colors, label.reverse};
    } else {
      cell = Cell{' ', colors, false};
    }
    draw(SCREEN_ROWS, c, cell);
  }
}

void TtyScreen::show_cursor(int row, int col) {
  cursor_row_ = std::clamp(row, 1, SCREEN_ROWS);
  cursor_col_ = std::clamp(col, 1, LINE_WIDTH);
  if (term_row_ != cursor_row_ || term_col_ != cursor_col_) move_to(cursor_row_, cursor_col_);
  flush();
}

void TtyScreen::redraw() {
  append(REDRAW_HEAD);
  term_row_ = 0;
  term_col_ = 0;
  term_attr_.reset();
  for (int r = 1; r <= SCREEN_ROWS; ++r)
    for (int c = 1; c <= LINE_WIDTH; ++c)
      draw(r, c, cells_[r - 1][c - 1]);
  show_cursor(cursor_row_, cursor_col_);
}

void TtyScreen::flush() {
  out_.flush();
}

void FdOutput::flush() {
  if (failed_ || bytes_.empty()) return;
  if (!write_fully(fd_, bytes_.data(), bytes_.size())) {
    const int error = errno;
    failed_ = true;
    bytes_.clear();
    error_stop(ERR_DEVICE_IO, Place::none, std::string(what_) + ": " + std::strerror(error));
  }
  bytes_.clear();
}

// ---- MonotonicClock ----

double MonotonicClock::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void MonotonicClock::sleep_for(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ---- SystemConsole and the signal handlers ----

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
    write_fully(handover.out_fd, bytes, format_restore(bytes, row));
  }
  if (handover.in_fd >= 0) ::tcsetattr(handover.in_fd, TCSANOW, &handover.cooked);
}

// Raw mode and the scrolling region again after a stop. Async-signal-safe.
void take_back() noexcept {
  if (handover.in_fd >= 0) ::tcsetattr(handover.in_fd, TCSANOW, &handover.raw);
  if (handover.out_fd >= 0) write_fully(handover.out_fd, RESUME_BYTES, sizeof RESUME_BYTES - 1);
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
    clock_ = std::make_unique<FakeClock>();  // no pauses in a transcript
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
  if (out_tty) write_fully(out_fd, SETUP_BYTES, sizeof SETUP_BYTES - 1);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

SystemConsole::~SystemConsole() {
  restore();
  // The keyboard polls the wake pipe until here; it goes only with the console.
  for (int fd : {wake_read_, wake_write_})
    if (fd >= 0) ::close(fd);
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
