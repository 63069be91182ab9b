// The two real keyboards: a terminal in raw mode, and a pipe or file of answers.

#include "console/keyboards.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/output/places.hpp"
#include "console/signal_stop.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {

// How long a byte after ESC may take to count as part of an escape sequence. A terminal sends a
// sequence in one go; a person cannot type Esc and a second key this fast.
constexpr int ESCAPE_WAIT_MS = 30;
constexpr unsigned char ESC = 27;
constexpr unsigned char CTRL_U = 21;
constexpr unsigned char CTRL_D = 4;

[[noreturn]] void fail_reading(Place place, const char* what, int error) {
  error_stop(ErrorCode::device_io, place, std::string(what) + ": " + std::strerror(error));
}

}  // namespace

// ---- TtyKeyboard ----

TtyKeyboard::TtyKeyboard(int fd, int wake_fd, std::function<void()> on_wake)
    : fd_(fd), wake_fd_(wake_fd), on_wake_(std::move(on_wake)) {}

std::optional<unsigned char> TtyKeyboard::next_byte(int timeout_ms) {
  for (;;) {
    if (begin_ < end_) return buffer_[begin_++];
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const nfds_t count = wake_fd_ >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) {
        stop_if_signalled();
        continue;  // a stop and continue shows up on the wake pipe
      }
      fail_reading(console_place::keyboard_read, "waiting for the keyboard", errno);
    }
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
      char drain[16];
      while (::read(wake_fd_, drain, sizeof drain) > 0) {
      }
      if (on_wake_) on_wake_();
      continue;
    }
    if (ready == 0) return std::nullopt;
    if ((fds[0].revents & POLLNVAL) != 0)
      fail_reading(console_place::keyboard_read, "reading the keyboard", EBADF);
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    } else if (got == 0 || errno == EIO) {
      // The terminal went away (hung up): a device error, not the end of a file of answers.
      fail_reading(console_place::terminal_gone, "the terminal is gone", EIO);
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      fail_reading(console_place::keyboard_read, "reading the keyboard", errno);
    }
  }
}

Key TtyKeyboard::decode(unsigned char first) {
  if (first == 8 || first == 127) return Key::character(KEY_BACKSPACE);
  if (first == CTRL_U) return Key::special(SCAN_LINE_KILL);
  if (first == CTRL_D) return Key::special(SCAN_END_OF_FILE);
  if (first != ESC) return Key::character(first);
  const std::optional<unsigned char> second = next_byte(ESCAPE_WAIT_MS);
  if (!second) return Key::character(KEY_ESC);
  if (*second != '[' && *second != 'O') {
    --begin_;  // not a sequence: Esc, and the byte is the next key
    return Key::character(KEY_ESC);
  }
  const Key left = Key::special(SCAN_LEFT_ARROW);
  const Key other = Key::special(0);
  if (*second == 'O') {
    const std::optional<unsigned char> last = next_byte(ESCAPE_WAIT_MS);
    if (!last) return other;
    if (*last < 0x20 || *last > 0x7E) {
      --begin_;
      return other;
    }
    return *last == 'D' ? left : other;
  }
  // A control sequence: parameter and intermediate bytes (0x20-0x3F), then a final byte.
  bool bare = true;
  for (;;) {
    const std::optional<unsigned char> byte = next_byte(ESCAPE_WAIT_MS);
    if (!byte) return other;
    if (*byte >= 0x40 && *byte <= 0x7E) return bare && *byte == 'D' ? left : other;
    if (*byte < 0x20 || *byte > 0x3F) {
      --begin_;  // a broken sequence; the byte starts the next key
      return other;
    }
    bare = false;
  }
}

Key TtyKeyboard::read_key() {
  return decode(*next_byte(-1));
}

std::optional<Key> TtyKeyboard::poll_key() {
  const std::optional<unsigned char> first = next_byte(0);
  if (!first) return std::nullopt;
  return decode(*first);
}

// ---- StreamKeyboard ----

StreamKeyboard::StreamKeyboard(int fd) : fd_(fd) {}

bool StreamKeyboard::fill() {
  while (!at_end_) {
    stop_if_signalled();
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      at_end_ = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
        fail_reading(console_place::answers_read, "reading the answers", errno);
    } else if (errno != EINTR) {
      fail_reading(console_place::answers_read, "reading the answers", errno);
    }
  }
  return false;
}

Key StreamKeyboard::read_key() {
  for (;;) {
    if (begin_ == end_ && !fill()) {
      if (line_open_) {  // the last line had no line end: it is still an answer
        line_open_ = false;
        return Key::character(KEY_ENTER);
      }
      throw EndOfInput{};
    }
    const unsigned char byte = buffer_[begin_++];
    const bool after_return = skip_line_feed_;
    skip_line_feed_ = false;
    if (byte == '\n' && after_return) continue;  // the second half of "\r\n"
    if (byte == '\r' || byte == '\n') {
      skip_line_feed_ = byte == '\r';
      line_open_ = false;
      return Key::character(KEY_ENTER);
    }
    line_open_ = true;
    return Key::character(byte);
  }
}

}  // namespace kv
