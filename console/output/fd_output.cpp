/*
 * Hands the gathered bytes to the descriptor, blocking until all are taken; the first failure
 * latches, so later flushes return at once.
 */
#include "console/output/fd_output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kovalt/error.hpp"

namespace kv {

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
      // A zero-byte write sets no errno, yet the caller reads one.
      if (written == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

void FdOutput::flush() {
  if (failed_ || bytes_.empty()) return;
  if (!write_fully(fd_, bytes_.data(), bytes_.size())) {
    // Saved before later calls can overwrite errno.
    const int error = errno;
    // Settled before error_stop, so output during the error report is dropped.
    failed_ = true;
    pipe_closed_ = error == EPIPE;
    bytes_.clear();
    error_stop(ErrorCode::device_io, place_, std::string(what_) + ": " + std::strerror(error));
  }
  bytes_.clear();
}

}  // namespace kv
