/*
 * Turns the typed drag type into a loaded drag table.
 */
#include "drag_type_question.hpp"

#include "console/prompted_input.hpp"

namespace kv {

DragTable select_drag_table(Console& console, CaseInputs& inputs,
                            const std::vector<std::filesystem::path>& search) {
  console.screen.print_text(DRAG_TYPE_LIST);
  console.screen.end_line();
  console.screen.print_text("ENTER DRAG TYPE");
  // The previous case's answer goes in as the default, because the driver keeps one CaseInputs for
  // all cases.
  ask_text(console, inputs.drag_type);
  return load_drag_table(find_drag_file(inputs.drag_type, search));
}

}  // namespace kv
