// Kovalt: the trajectory calculator.

#include <cstdlib>

#include "case_driver.hpp"
#include "console/program.hpp"
#include "kovalt/drag_table.hpp"

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The exit statuses repeat
// the program's error numbers, such as 11 for division by zero, and must be changed together with
// them.
constexpr std::string_view HELP =
    "Kovalt computes the point-mass trajectory of a bullet from a drag table, a standard\n"
    "atmosphere, winds and an optional match point, and shows the header and the\n"
    "trajectory table on an 80-column screen; on request it prints a hard copy.\n"
    "\n"
    "usage: Kovalt [--help | --version]\n"
    "\n"
    "Answer each question and press ENTER; ENTER alone accepts the value in brackets.\n"
    "Esc or Ctrl-U erases the answer; Ctrl-D on an empty answer ends the program.\n"
    "The drag table of type T is read from the file KvT.DAT, looked for in the current\n"
    "directory, then in each folder of KOVALT_TABLES (colon-separated, as PATH), then among\n"
    "the standard tables shipped with the program; in each, the name as typed first, then\n"
    "in any letter case.\n"
    "\n"
    "Scripted run: put one answer per line in a file and run\n"
    "    Kovalt < answers.txt > transcript.txt\n"
    "When standard output is not a terminal the program writes a plain transcript of the\n"
    "screen, without pauses; at the end of the answers it stops with status 0.\n"
    "\n"
    "The hard copy is appended to PRINTER.TXT in the current directory.\n"
    "Exit status: 0 at a normal end, 1 when this text cannot be written, 2 for a bad\n"
    "argument, else the error number (5 illegal function argument, 6 overflow, 7 out of\n"
    "memory, 9 drag table too long or too short, 11 division by zero, 24 printer\n"
    "time-out, 27 printer out of paper (disk full or file-size limit), 53 drag file not\n"
    "found, 57 device error, 62 drag file ends inside a pair).\n";

}  // namespace

// The value run_program returns becomes the exit status of the process. The lambda is the body of
// the program and is handed the console and printer it works on.
int main(int argc, char** argv) {
  const kv::ProgramInfo info{"Kovalt", "4.1", HELP};
  return kv::run_program(argc, argv, info, [](kv::Console& console, kv::Printer& printer) {
    // Built inside the callback because the driver keeps references to both devices and must not
    // outlive them. The search path is made once here, so the same folders serve every case;
    // getenv gives null when KOVALT_TABLES is unset.
    kv::CaseDriver driver(
        console, printer,
        kv::drag_search_path(std::getenv("KOVALT_TABLES"), kv::shipped_tables_dir()));
    driver.run();
  });
}
