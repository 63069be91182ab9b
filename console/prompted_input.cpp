#include "console/prompted_input.hpp"

#include "console/output/places.hpp"
#include "numbers/checked.hpp"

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

// The asking steps shared by the number questions: discard, show the default, read, and keep
// the default on an empty answer. `show` prints the default; `store` converts the answer.
template <typename Value, typename Show, typename Store>
void ask_with_default(Console& console, Value& value, Show show, Store store) {
  discard_typed_ahead(console);
  show(console.screen, value);
  const std::string answer = read_answer(console);
  if (!answer.empty()) value = store(parse_number(answer));
}

double to_wide(long double parsed) {
  return checked::to_double(parsed, console_place::typed_number);
}

// The default of ask_number: " [", the free form with `digits` digits, "] ".
auto free_form_default(int digits) {
  return [digits](OutputChannel& screen, double v) {
    screen.print_text(" [");
    screen.print_number(v, digits);
    screen.print_text("] ");
  };
}

}  // namespace

void ask_number(Console& console, double& value) {
  ask_with_default(console, value, free_form_default(DOUBLE_DIGITS), to_wide);
}

void ask_number(Console& console, float& value) {
  ask_with_default(
      console, value, free_form_default(SINGLE_DIGITS),
      // Rounded once, from the extended value straight to single.
      [](long double parsed) { return checked::to_single(parsed, console_place::typed_number); });
}

void ask_number_fixed(Console& console, double& value) {
  ask_with_default(
      console, value,
      [](OutputChannel& screen, double v) {
        screen.print_text(" [ ");
        screen.print_formatted(FIXED_FORMAT, {v});
        screen.print_text(" ] ");
      },
      to_wide);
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
