#include "console/signal_stop.hpp"

namespace kv {

namespace {

// Part of the signal handover: a handler can reach nothing else.
volatile std::sig_atomic_t noted = 0;

}  // namespace

bool note_signal(int signal) noexcept {
  if (noted != 0) return false;
  noted = signal;
  return true;
}

int noted_signal() noexcept {
  return noted;
}

void stop_if_signalled() {
  if (noted != 0) throw SignalStop{noted};
}

}  // namespace kv
