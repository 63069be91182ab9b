#include "case_driver.hpp"

#include <string>
#include <string_view>

#include "ballistics/trajectory_internal.hpp"
#include "case_dialogue.hpp"
#include "console/prompted_input.hpp"
#include "drag_type_question.hpp"
#include "hard_copy_question.hpp"
#include "kovalt/trajectory.hpp"
#include "table_report.hpp"

namespace kv {

namespace {

constexpr std::string_view BANNER[] = {
    "", "  Kovalt v4.1", "  1 June 2004", "", "  (Press ENTER to accept defaults in brackets)", "",
};

}  // namespace

// The whole program: start-up, then cases until the closing question is answered N or n.
void CaseDriver::run() {
  start_up();
  while (run_case()) {
  }
  console_.screen.show_key_line(false);
}

// Screen, colours and key line, the start-up defaults, and the banner.
void CaseDriver::start_up() {
  OutputChannel& screen = console_.screen;
  screen.clear_screen();
  screen.show_key_line(false);
  screen.set_colors(TEXT_COLOR, BACKGROUND_COLOR, BORDER_COLOR);
  // Cleared again so that the whole text area takes the new background.
  screen.clear_screen();
  screen.show_key_line(true);
  inputs_ = CaseInputs{};
  for (std::string_view line : BANNER) {
    screen.print_text(line);
    screen.end_line();
  }
}

// One case, from the drag type to the closing question; true when another case is wanted.
bool CaseDriver::run_case() {
  table_ = select_drag_table(console_, inputs_, drag_search_);
  ask_case_inputs(console_, inputs_);
  TableReport report(console_.screen, console_.clock, inputs_, rows_);
  // The reports show the elevation of the final run: the one found when matching. The dialogue
  // computes what was typed, faults and all: its failures are its arithmetic's own.
  const double elevation = detail::compute_unchecked(inputs_.physics, table_, report).elevation_moa;
  report.end_table();
  offer_printer_copy(console_, printer_, inputs_, elevation, table_, rows_);
  return ask_run_another();
}

// Only an exact N or n ends; the default offered is Y at every asking.
bool CaseDriver::ask_run_another() {
  OutputChannel& screen = console_.screen;
  screen.end_line();
  screen.end_line();
  screen.print_text("RUN ANOTHER CASE? (ENTER Y FOR YES, N FOR NO:)");
  std::string answer = "Y";
  ask_text(console_, answer);
  if (answer == "N" || answer == "n") return false;
  screen.end_line();
  return true;
}

}  // namespace kv
