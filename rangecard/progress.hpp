#pragma once
// The progress line of a long run: cases done, for a regular file the share of it done, the
// rate and the time left, on stderr, redrawn in place with a carriage return.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace kv::rangecard {

struct ReadGauge;

// A regular cases file being read: how far the reader has got, and the file's size. Nothing
// counts its cases beforehand, so the first result never waits for the whole file to be read.
struct FileReading {
  const ReadGauge* gauge = nullptr;
  std::size_t file_bytes = 0;
};

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // `enabled`: stderr is a terminal and the user did not turn it off. `file`: when the cases
  // come from a regular file.
  Progress(bool enabled, std::optional<FileReading> file, int fd = 2);
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` cases are written. Shows nothing in the first second, then redraws at most ten
  // times a second.
  void update(std::size_t done, Clock::time_point now = Clock::now());
  // Removes the line (before another line goes to stderr, and at the end).
  void clear();

  // The share of a file's cases that `done` cases are: the file is taken to hold as many cases
  // per byte as the `cases_read` cases in its first `bytes_read` bytes (both counted from the
  // first case on). Nothing before a case has been read. At most 1.
  static std::optional<double> share_done(std::size_t done, std::size_t cases_read,
                                          std::size_t bytes_read, std::size_t file_bytes);
  // The text of the line, for the given state; `share` as share_done gives it.
  static std::string line(std::size_t done, std::optional<double> share, double seconds);

 private:
  bool enabled_;
  std::optional<FileReading> file_;
  int fd_;
  Clock::time_point start_;
  Clock::time_point last_draw_{};
  std::size_t shown_length_ = 0;  // the length of the line on the terminal, 0: none
};

}  // namespace kv::rangecard
