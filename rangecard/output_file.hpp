#pragma once
// The file of --output. A regular file (or a new one) is written under a temporary name in its
// folder and renamed over the target only once the run has been through its cases: a run that
// is killed, interrupted or cannot write leaves the old file (or none), never a half one that
// looks whole, and runs at once that write one file leave one whole output there. Anything else
// (a device, a fifo, /dev/stdout) is written directly.

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>

namespace kv::rangecard {

class OutputFile {
 public:
  // Opens where `path` is written. `cases_fd`: the descriptor of the cases file, -1 for none;
  // a regular file that is the same file (through any path or link) is refused, since the
  // output would replace the input. `umask_bits`: the temporary file gets 0666 less these, as a
  // new file would. The error is the usage-error line without "rangecard: ".
  static std::variant<OutputFile, std::string> open(const std::string& path, int cases_fd,
                                                    mode_t umask_bits);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile() { discard(); }

  int fd() const { return fd_; }
  // The file was opened under a temporary name.
  bool is_temporary() const { return !temporary_.empty(); }

  // Closes the file and renames it over the target. The error line without "rangecard: ",
  // when that failed (the temporary file is removed then).
  std::optional<std::string> commit();
  // Closes the file and removes it when temporary: the target stays as it was. Idempotent.
  void discard() noexcept;

 private:
  OutputFile(int fd, std::string target, std::string destination, std::string temporary)
      : fd_(fd),
        target_(std::move(target)),
        destination_(std::move(destination)),
        temporary_(std::move(temporary)) {}

  int fd_ = -1;
  std::string target_;       // as given, for messages
  std::string destination_;  // the file renamed over: the target with its links followed
  std::string temporary_;    // empty: written directly
};

}  // namespace kv::rangecard
