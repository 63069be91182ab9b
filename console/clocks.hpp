#pragma once
// The real clocks.

#include "console/platform.hpp"

namespace kv {

// std::chrono::steady_clock; sleep_for really sleeps.
class MonotonicClock : public Clock {
 public:
  double now() override;
  void sleep_for(double seconds) override;
};

// std::chrono::steady_clock that never pauses, for a transcript: sleep_for returns at once and
// moves the clock on by the time it was asked to wait, so a wait for a moment ends.
class UnpausedClock : public Clock {
 public:
  double now() override;
  void sleep_for(double seconds) override {
    if (seconds > 0) skipped_ += seconds;
  }

 private:
  double skipped_ = 0;
};

}  // namespace kv
