#pragma once
// What is said about a case, in the words every face of the engine shares: the line of a usage
// error, the warnings of an unstable bullet and a subsonic one, and the place of a case of a cases
// file.

#include <string>

#include "rangecard/case_options.hpp"
#include "rangecard/case_report.hpp"

namespace kv::rangecard {

// Where a case of a cases file is, in front of what is said about it: "loads.csv:3: case 2: ",
// nothing for the command line (line 0).
std::string case_place(const CaseReport& report, int line, const std::string& file_name);

// The warning for a case whose stability factor is below 1, after case_place.
std::string unstable_message(const CaseReport& report, int line, const std::string& file_name);

// The note for a case whose bullet goes subsonic, after case_place: where, or "its end" when
// the marks lack the crossing.
std::string subsonic_message(const CaseReport& report, int line, const std::string& file_name);

// The value as one line: control characters escaped (a quoted CSV cell may hold line ends).
std::string one_line(const std::string& value);

// The usage-error line of a fault, without "rangecard: " and the line end: the option and
// its value, and for a cell of a cases file the file, line and column in front (the line
// alone for a case of the file that lacks an option the command line's value needs); for a
// value from a profile its file and line.
std::string usage_message(const UsageError& error, const std::string& file_name);

}  // namespace kv::rangecard
