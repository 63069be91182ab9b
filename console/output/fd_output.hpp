#pragma once
// Output to a file descriptor: the checked write all real devices use, and the buffer the two
// screens gather their bytes in.

#include <cstddef>
#include <string>
#include <string_view>

#include "kovalt/error.hpp"

namespace kv {

// Writes all of `bytes` to `fd`, retrying on EINTR and short writes and waiting while the fd
// would block. Returns false (errno set) on any other failure. Async-signal-safe.
bool write_fully(int fd, const char* bytes, std::size_t size) noexcept;

// The character the screen shows for a byte: codes 32-126 as they are, any other as '?', so no
// typed byte can change the state of the terminal or break the lines of a transcript.
inline char shown_char(char ch) {
  const auto code = static_cast<unsigned char>(ch);
  return code < 32 || code >= 127 ? '?' : ch;
}

// Output gathered in memory and written to an fd with one checked write per flush. A failed
// write is error 57 at `place`, reported once; after it all output is dropped.
class FdOutput {
 public:
  // Buffers this large are written at once, without waiting for the next flush.
  static constexpr std::size_t FLUSH_THRESHOLD = 8192;

  FdOutput(int fd, const char* what, Place place) : fd_(fd), what_(what), place_(place) {}
  void append(std::string_view bytes) {
    if (!failed_) bytes_ += bytes;
  }
  void append(char byte) {
    if (!failed_) bytes_ += byte;
  }
  std::size_t size() const { return bytes_.size(); }
  bool failed() const { return failed_; }
  // The write failed because nothing reads the pipe any more.
  bool pipe_closed() const { return pipe_closed_; }
  void flush();
  // Drops what is gathered, unwritten.
  void discard() { bytes_.clear(); }

 private:
  int fd_;
  const char* what_;
  Place place_;
  std::string bytes_;
  bool failed_ = false;
  bool pipe_closed_ = false;
};

}  // namespace kv
