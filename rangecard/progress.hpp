#pragma once
// The progress line of a long run: cases done (of how many, when known), the rate and the time
// left, on stderr, redrawn in place with a carriage return.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace kv::rangecard {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // `enabled`: stderr is a terminal and the user did not turn it off. `total`: the number of
  // cases, when known.
  Progress(bool enabled, std::optional<std::size_t> total, int fd = 2);
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` cases are written. Shows nothing in the first second, then redraws at most ten
  // times a second.
  void update(std::size_t done, Clock::time_point now = Clock::now());
  // Removes the line (before another line goes to stderr, and at the end).
  void clear();

  // The text of the line, for the given state.
  static std::string line(std::size_t done, std::optional<std::size_t> total, double seconds);

 private:
  bool enabled_;
  std::optional<std::size_t> total_;
  int fd_;
  Clock::time_point start_;
  Clock::time_point last_draw_{};
  std::size_t shown_length_ = 0;  // the length of the line on the terminal, 0: none
};

}  // namespace kv::rangecard
