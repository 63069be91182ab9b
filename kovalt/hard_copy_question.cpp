/*
 * Repeats a yes-or-no question until it gets a usable answer, and on yes sends the finished case
 * to the printer.
 */
#include "hard_copy_question.hpp"

#include <string>

#include "console/prompted_input.hpp"
#include "report/printer_copy.hpp"

namespace kv {

void offer_printer_copy(Console& console, Printer& printer, const CaseInputs& inputs,
                        double elevation, const DragTable& table, const RowStore& store) {
  OutputChannel& screen = console.screen;
  for (;;) {
    screen.print_text("DO YOU WANT HARD COPY OF THIS OUTPUT?");
    screen.end_line();
    screen.print_text("ENTER Y FOR YES, N FOR NO:");
    // Set afresh on each pass, so a rejected answer such as "X" is not offered back as the
    // default.
    std::string answer = "N";
    ask_text(console, answer);
    if (answer == "N" || answer == "n") return;
    if (answer == "Y" || answer == "y") {
      printer.open();
      OutputChannel channel(printer);
      print_copy(channel, inputs, elevation, table, store);
      printer.close();
      return;
    }
    screen.end_line();
  }
}

}  // namespace kv
