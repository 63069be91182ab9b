#pragma once
// Ctrl-C, SIGTERM or SIGHUP while the screen is a transcript: the handler only notes the
// signal, and the program ends at its next wait for a key or show of the screen by unwinding,
// so the transcript gets its open row and line end, and then by the signal itself. A program
// that reaches no such point within a second ends by the signal all the same.

#include <csignal>

namespace kv {

// Thrown at such a point once a signal was noted.
struct SignalStop {
  int signal;
};

// Notes `signal`; false when one was noted already (the second ends the program at once).
// Async-signal-safe.
bool note_signal(int signal) noexcept;
// The signal noted, or 0. Async-signal-safe.
int noted_signal() noexcept;
// Throws SignalStop when a signal was noted.
void stop_if_signalled();

}  // namespace kv
