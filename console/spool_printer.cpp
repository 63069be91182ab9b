// The printer as a spool file that every copy appends to, one whole copy at a time.

#include "console/spool_printer.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "console/output/fd_output.hpp"
#include "console/output/places.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {

bool is_disk_full(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  // EFBIG: the file-size limit (ulimit -f) is a disk that is full for this program.
  return error == ENOSPC || error == EFBIG;
}

// Waits for the exclusive lock. A file system without locks still gets the copy.
bool lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return true;
    if (errno == EINTR) continue;
    return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
  }
}

}  // namespace

SpoolPrinter::SpoolPrinter(std::filesystem::path file) : file_(std::move(file)) {}

SpoolPrinter::~SpoolPrinter() {
  // A copy still open was cut short by a failure: none of it goes to the spool.
  if (fd_ >= 0) ::close(fd_);
}

void SpoolPrinter::open() {
  if (fd_ >= 0) return;  // a copy is already going on
  // O_NONBLOCK: a FIFO that nobody reads would block the open for ever; that is a printer
  // that does not answer, a time-out. Writes then wait as they would for a slow printer.
  fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0 && errno == ENXIO)
    error_stop(ErrorCode::printer_timeout, console_place::printer_open,
               "printer: nothing reads the spool " + file_.string());
  if (fd_ < 0) fail(errno, console_place::printer_open, "cannot open");
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
    fail(errno, console_place::printer_open, "cannot open");
  copy_.clear();
}

void SpoolPrinter::send(char byte) {
  if (fd_ < 0) open();
  copy_ += byte;
}

void SpoolPrinter::close() {
  if (fd_ < 0) return;
  // The whole copy in one write under an exclusive lock, so copies of runs at the same time
  // never interleave; a copy that fails is taken back to the last whole copy before it.
  if (!lock(fd_)) fail(errno, console_place::printer_write, "cannot lock");
  struct stat before {};
  const bool regular = ::fstat(fd_, &before) == 0 && S_ISREG(before.st_mode);
  if (!write_fully(fd_, copy_.data(), copy_.size())) {
    const int error = errno;
    if (regular) {
      while (::ftruncate(fd_, before.st_size) != 0 && errno == EINTR) {
      }
    }
    fail(error, console_place::printer_write, "cannot write");
  }
  copy_.clear();
  const int fd = std::exchange(fd_, -1);
  // Closing releases the lock. Linux closes the descriptor even when close() reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) fail(errno, console_place::printer_close, "cannot close");
}

void SpoolPrinter::fail(int error, Place place, const char* action) {
  copy_.clear();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  const ErrorCode code = is_disk_full(error) ? ErrorCode::out_of_paper : ErrorCode::device_io;
  error_stop(code, place,
             std::string("printer: ") + action + " the spool file " + file_.string() + ": " +
                 std::strerror(error));
}

}  // namespace kv
