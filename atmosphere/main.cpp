// atmosphere: the air density ratio calculator.

#include "console/program.hpp"
#include "dialogue.hpp"

namespace {

// Adjacent literals join into one text, so each piece carries its own "\n"; without it two lines
// would run together.
constexpr std::string_view HELP =
    "atmosphere computes the ratio of the density of moist air under field conditions\n"
    "(altitude, temperature, pressure, humidity) to its density under a standard\n"
    "condition that you give, for the density-ratio question of Kovalt.\n"
    "\n"
    "usage: atmosphere [--help | --version]\n"
    "\n"
    "Answer each question and press ENTER; ENTER alone accepts the value in brackets.\n"
    "Esc or Ctrl-U erases the answer; Ctrl-D on an empty answer ends the program.\n"
    "\n"
    "Scripted run: put one answer per line in a file and run\n"
    "    atmosphere < answers.txt > transcript.txt\n"
    "When standard output is not a terminal the program writes a plain transcript of the\n"
    "screen; at the end of the answers it stops with status 0.\n"
    "\n"
    "atmosphere prints nothing on the printer and writes no files.\n"
    "Exit status: 0 at a normal end, 1 when this text cannot be written, 2 for a bad\n"
    "argument, else the error number (5 real power of a negative number, 6 overflow,\n"
    "7 out of memory, 11 division by zero, 57 device error).\n";

}  // namespace

int main(int argc, char** argv) {
  // The version is a separate literal from the "v1.02" that show_heading prints, so the two have
  // to be changed together.
  const kv::ProgramInfo info{"atmosphere", "1.02", HELP};
  // The lambda adapts the dialogue to the signature run_program calls. It leaves the printer
  // unused, in keeping with the help text, and the value run_program returns becomes the exit
  // status.
  return kv::run_program(argc, argv, info,
                         [](kv::Console& console, kv::Printer&) { kv::run_air_density(console); });
}
