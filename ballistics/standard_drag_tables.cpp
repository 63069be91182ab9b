/*
 * Maps the standard drag functions to their names and parsed tables, and names back to functions.
 * The enum's number indexes both the names and the embedded files, so all three must keep one
 * order. A table is parsed on its first request and then stays for the program's life, so callers
 * may hold the reference.
 */
#include "kovalt/standard_drag_tables.hpp"

#include <cstddef>
#include <string>

#include "ballistics/standard_drag_files.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {

// A name too few would still compile, leaving an empty last entry that index_of accepts.
constexpr std::array<std::string_view, STANDARD_DRAG_FUNCTIONS.size()> NAMES = {
    "G1", "G2", "G5", "G6", "G7", "G8", "GI", "GS", "RA4",
};

[[noreturn]] void fail_unknown(DragFunction function) {
  error_stop(
      ErrorCode::illegal_argument, Place::none,
      "no standard drag function has the number " + std::to_string(static_cast<int>(function)));
}

// A negative number wraps to a huge index, so the one comparison rejects both ends.
std::size_t index_of(DragFunction function) {
  const auto index = static_cast<std::size_t>(function);
  if (index >= NAMES.size()) fail_unknown(function);
  return index;
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// One static a function, so that only the tables in use are built; a function-local static is
// initialised once, and a thread that comes while another builds it waits for that one.
template <DragFunction F>
const DragTable& built_in() {
  // If parsing throws, the static stays unbuilt and the next call tries again.
  static const DragTable table = parse_drag_table(detail::STANDARD_DRAG_FILES[index_of(F)],
                                                  drag_file_name(NAMES[index_of(F)]));
  return table;
}

}  // namespace

std::string_view drag_function_name(DragFunction function) {
  return NAMES[index_of(function)];
}

std::optional<DragFunction> drag_function_named(std::string_view name) {
  for (const DragFunction function : STANDARD_DRAG_FUNCTIONS) {
    const std::string_view candidate = NAMES[index_of(function)];
    // Equal lengths keep candidate[k] in range and stop "G" from matching "G1". Only the caller's
    // letters are folded, so "ra4" finds "RA4" while NAMES must stay upper case.
    if (candidate.size() != name.size()) continue;
    std::size_t k = 0;
    while (k < name.size() && ascii_upper(name[k]) == candidate[k])
      ++k;
    if (k == name.size()) return function;
  }
  return std::nullopt;
}

// The switch turns a run-time value into the compile-time argument built_in needs; a number
// outside the enumerators falls through to the error.
const DragTable& standard_drag_table(DragFunction function) {
  switch (function) {
    case DragFunction::G1:
      return built_in<DragFunction::G1>();
    case DragFunction::G2:
      return built_in<DragFunction::G2>();
    case DragFunction::G5:
      return built_in<DragFunction::G5>();
    case DragFunction::G6:
      return built_in<DragFunction::G6>();
    case DragFunction::G7:
      return built_in<DragFunction::G7>();
    case DragFunction::G8:
      return built_in<DragFunction::G8>();
    case DragFunction::GI:
      return built_in<DragFunction::GI>();
    case DragFunction::GS:
      return built_in<DragFunction::GS>();
    case DragFunction::RA4:
      return built_in<DragFunction::RA4>();
  }
  fail_unknown(function);
}

}  // namespace kv
