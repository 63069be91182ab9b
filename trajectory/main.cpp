// Kovalt: the trajectory calculator.

#include <cstdlib>

#include "console/program.hpp"
#include "kovalt/drag_table.hpp"
#include "trajectory/case_driver.hpp"

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The exit numbers are
// plain text tied to no constant: a changed error number must be changed here by hand.
constexpr std::string_view HELP =
    "Kovalt computes the point-mass trajectory of a bullet from a drag table, a standard\n"
    "atmosphere, winds and an optional match point, and shows the header and the\n"
    "trajectory table on an 80-column screen; on request it prints a hard copy.\n"
    "\n"
    "usage: Kovalt [--help | --version]\n"
    "\n"
    "Answer each question and press ENTER; ENTER alone accepts the value in brackets.\n"
    "The drag table of type T is read from the file KvT.DAT: from the current directory\n"
    "first (in any letter case), else from the standard tables shipped with the program.\n"
    "\n"
    "Scripted run: put one answer per line in a file and run\n"
    "    Kovalt < answers.txt > transcript.txt\n"
    "When standard output is not a terminal the program writes a plain transcript of the\n"
    "screen, without pauses; at the end of the answers it stops with status 0.\n"
    "\n"
    "The hard copy is appended to PRINTER.TXT in the current directory.\n"
    "Exit status: 0 at a normal end, 2 for a bad argument, else the error number\n"
    "(6 overflow, 9 drag table too long or too short, 11 division by zero, 24 printer\n"
    "time-out, 27 printer out of paper (disk full), 53 drag file not found, 57 device\n"
    "error, 62 drag file ends inside a pair).\n";

}  // namespace

// What run_program returns becomes the exit status of the process.
int main(int argc, char** argv) {
  const kv::ProgramInfo info{"Kovalt", "4.1", HELP};
  // The console and printer exist only as arguments of this callback, so the driver that uses them
  // is built inside it and ends with it.
  return kv::run_program(argc, argv, info, [](kv::Console& console, kv::Printer& printer) {
    // getenv gives a null pointer when KOVALT_TABLES is not set, and it is passed on as it is, so
    // drag_search_path must accept null.
    kv::CaseDriver driver(
        console, printer,
        kv::drag_search_path(std::getenv("KOVALT_TABLES"), kv::shipped_tables_dir()));
    // The callback returns no value, so a normal return carries no status from the driver.
    driver.run();
  });
}
