#pragma once
// What both programs do around their dialogue: the command line, the real console, and the one
// place where a failure is reported and the program ends.

#include <functional>
#include <string_view>

#include "console/line_input.hpp"
#include "console/platform.hpp"
#include "kovalt/error.hpp"

namespace kv {

struct ProgramInfo {
  std::string_view name;
  std::string_view version;
  std::string_view help;  // the text of --help
};

// Parses the command line (--help, --version; anything else: usage on stderr, status 2), then
// runs `dialogue` on the real terminal (or a transcript when stdout is no terminal) and the
// printer spool. Returns the exit status: 0 at a normal end or at the end of piped input, the
// error number after the error report.
int run_program(int argc, char** argv, const ProgramInfo& info,
                const std::function<void(Console&, Printer&)>& dialogue);

// The error report on the screen: colours 7 on 0, a line end, "Error N at pgm-ctr: P", the key
// line off.
void show_error_report(OutputChannel& screen, const Error& stop);

}  // namespace kv
