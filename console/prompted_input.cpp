#include "console/prompted_input.hpp"

#include "console/checked.hpp"

namespace kv {

namespace {

constexpr std::string_view FIXED_FORMAT = "###.###";

void discard_typed_ahead(Console& console) {
  while (!poll_key(console).empty()) {
  }
}

// Reads the answer line and gives its first item.
std::string read_answer(Console& console) {
  InputLine line = read_line(console);
  return next_text(line);
}

}  // namespace

void ask_number(Console& console, double& value) {
  discard_typed_ahead(console);
  console.screen.print_text(" [");
  console.screen.print_number(value, DOUBLE_DIGITS);
  console.screen.print_text("] ");
  const std::string answer = read_answer(console);
  if (!answer.empty()) value = checked::to_double(parse_number(answer), Place::typed_number);
}

void ask_number(Console& console, float& value) {
  discard_typed_ahead(console);
  console.screen.print_text(" [");
  console.screen.print_number(value, SINGLE_DIGITS);
  console.screen.print_text("] ");
  const std::string answer = read_answer(console);
  if (answer.empty()) return;
  // Rounded once, from the extended value straight to single.
  const long double parsed = parse_number(answer);
  const float stored = static_cast<float>(parsed);
  if (!std::isfinite(stored)) checked::fail_overflow(Place::typed_number);
  value = stored;
}

void ask_number_fixed(Console& console, double& value) {
  discard_typed_ahead(console);
  console.screen.print_text(" [ ");
  console.screen.print_formatted(FIXED_FORMAT, {value});
  console.screen.print_text(" ] ");
  const std::string answer = read_answer(console);
  if (!answer.empty()) value = checked::to_double(parse_number(answer), Place::typed_number);
}

void ask_text(Console& console, std::string& value) {
  discard_typed_ahead(console);
  console.screen.print_text(" [ ");
  console.screen.print_text(value);
  console.screen.print_text(" ] ");
  std::string answer = read_answer(console);
  if (!answer.empty()) value = std::move(answer);
}

void pause_short(Clock& clock) {
  const double start = clock.now();
  for (;;) {
    const double elapsed = clock.now() - start;
    if (elapsed >= PAUSE_SECONDS) return;
    clock.sleep_for(PAUSE_SECONDS - elapsed);
  }
}

}  // namespace kv
