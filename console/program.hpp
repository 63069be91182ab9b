#pragma once
// What both programs do around their dialogue: the command line, the real console, and the one
// place where a failure is reported and the program ends.

#include <functional>
#include <string>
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

// Parses the command line (--help, --version, --help winning over --version; anything else:
// usage on stderr, status 2; help or version text that cannot be written: status 1), then runs
// `dialogue` on the real terminal (or a transcript when stdout is no terminal) and the printer
// spool. Returns the exit status: 0 at a normal end, at the end of piped input or at Ctrl-D, the
// error number after the error report (7 when memory ran out). Descriptors 0-2 are opened on
// /dev/null where closed, and SIGPIPE and SIGXFSZ are ignored: those writes fail as device
// errors. When the screen output is a pipe that nobody reads, the program ends by SIGPIPE
// after handing the terminal back.
int run_program(int argc, char** argv, const ProgramInfo& info,
                const std::function<void(Console&, Printer&)>& dialogue);

// `text` for a line on stderr: control bytes, bytes from 127 up and the backslash escaped
// ("\x0e", "\\"), so no text from outside (an answer, a file name) reaches a terminal raw.
std::string escaped_text(std::string_view text);

// The screen text of the report, after its line end: "Error 11 at pgm-ctr: 224".
std::string error_report_text(const Error& stop);

// The error report on the screen: colours 7 on 0, a line end, "Error N at pgm-ctr: P", the key
// line off.
void show_error_report(OutputChannel& screen, const Error& stop);

}  // namespace kv
