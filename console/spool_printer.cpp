// The printer as a spool file that every copy appends to.

#include "console/spool_printer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "console/fd_output.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {

bool is_disk_full(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

}  // namespace

SpoolPrinter::SpoolPrinter(std::filesystem::path file) : file_(std::move(file)) {}

SpoolPrinter::~SpoolPrinter() {
  if (fd_ < 0) return;
  write_fully(fd_, line_.data(), line_.size());  // the program is ending; keep what there is
  ::close(fd_);
}

void SpoolPrinter::open() {
  if (fd_ >= 0) return;  // a copy is already going on
  // O_NONBLOCK: a FIFO that nobody reads would block the open for ever; that is a printer
  // that does not answer, a time-out. Writes then wait as they would for a slow printer.
  fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0 && errno == ENXIO)
    error_stop(ERR_PRINTER_TIMEOUT, Place::printer_open,
               "printer: nothing reads the spool " + file_.string());
  if (fd_ < 0) fail(errno, Place::printer_open, "cannot open");
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
    fail(errno, Place::printer_open, "cannot open");
}

void SpoolPrinter::send(char byte) {
  if (fd_ < 0) open();
  line_ += byte;
  if (byte == '\n') write_line();
}

void SpoolPrinter::close() {
  if (fd_ < 0) return;
  write_line();
  const int fd = std::exchange(fd_, -1);
  // Linux closes the descriptor even when close() reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) fail(errno, Place::printer_close, "cannot close");
}

void SpoolPrinter::write_line() {
  if (line_.empty()) return;
  if (!write_fully(fd_, line_.data(), line_.size()))
    fail(errno, Place::printer_write, "cannot write");
  line_.clear();
}

void SpoolPrinter::fail(int error, Place place, const char* action) {
  line_.clear();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  const int code = is_disk_full(error) ? ERR_OUT_OF_PAPER : ERR_DEVICE_IO;
  error_stop(code, place,
             std::string("printer: ") + action + " the spool file " + file_.string() + ": " +
                 std::strerror(error));
}

}  // namespace kv
