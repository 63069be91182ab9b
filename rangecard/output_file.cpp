#include "rangecard/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kv::rangecard {

namespace {

// A name longer than this leaves no room for the temporary name's dot and suffix.
constexpr std::size_t LONGEST_BASE = 200;

bool starts_special(const std::string& path) {
  return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// /dev/stdout, /dev/fd/N and their like name a descriptor, not a file in a folder: even when
// they lead to a regular file, a rename cannot put anything there.
bool names_a_descriptor(const std::string& path) {
  if (starts_special(path)) return true;
  std::array<char, 4096> link{};
  const ssize_t length = ::readlink(path.c_str(), link.data(), link.size() - 1);
  return length > 0 && starts_special(std::string(link.data(), static_cast<std::size_t>(length)));
}

std::string followed(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result(real);
  std::free(real);
  return result;
}

}  // namespace

std::variant<OutputFile, std::string> OutputFile::open(const std::string& path, int cases_fd,
                                                       mode_t umask_bits) {
  const std::string named = "--output '" + path + "': ";
  struct stat target {};
  const bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && S_ISREG(target.st_mode) && cases_fd >= 0) {
    struct stat cases {};
    if (::fstat(cases_fd, &cases) == 0 && S_ISREG(cases.st_mode) && cases.st_dev == target.st_dev &&
        cases.st_ino == target.st_ino)
      return named + "the same file as the cases";
  }
  const auto direct = [&]() -> std::variant<OutputFile, std::string> {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return named + std::strerror(errno);
    return OutputFile(fd, path, path, "");
  };
  if ((exists && !S_ISREG(target.st_mode)) || names_a_descriptor(path)) return direct();
  // A file that could not be written in place is not replaced either.
  if (exists && ::access(path.c_str(), W_OK) != 0) return named + std::strerror(errno);

  const std::string destination = exists ? followed(path) : path;
  const std::size_t slash = destination.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  const std::string base = destination.substr(folder.size());
  std::string temporary =
      folder + "." + (base.size() <= LONGEST_BASE ? base : "rangecard") + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    // A writable file in a folder that takes no new file: written in place, as it can be.
    if (exists && (errno == EACCES || errno == EPERM || errno == EROFS)) return direct();
    return named + std::strerror(errno);
  }
  if (::fchmod(fd, 0666 & ~umask_bits) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return named + std::strerror(error);
  }
  return OutputFile(fd, path, destination, std::move(temporary));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, {})) {}

std::optional<std::string> OutputFile::commit() {
  const int fd = std::exchange(fd_, -1);
  int error = 0;
  // After EINTR the descriptor is closed all the same.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) error = errno;
  if (error == 0 && is_temporary() && ::rename(temporary_.c_str(), destination_.c_str()) != 0)
    error = errno;
  if (error != 0) {
    discard();
    return "cannot write to '" + target_ + "': " + std::strerror(error);
  }
  temporary_.clear();
  return std::nullopt;
}

void OutputFile::discard() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace kv::rangecard
