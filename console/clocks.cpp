/*
 * Both clocks count seconds from one monotonic source, so setting the system time never moves
 * them.
 */
#include "console/clocks.hpp"

#include <chrono>
#include <thread>

namespace kv {

namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double MonotonicClock::now() {
  return steady_seconds();
}

void MonotonicClock::sleep_for(double seconds) {
  // Zero, negative and NaN waits return at once.
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double UnpausedClock::now() {
  return steady_seconds() + skipped_;
}

}  // namespace kv
