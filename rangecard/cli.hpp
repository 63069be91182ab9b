#pragma once
// The command line of rangecard and the whole run from it.

namespace kv::rangecard {

// Parses the command line, runs one case or a cases file, and returns the exit status: 0, 1
// when a case failed in its computation, 2 for a usage error, 130 when interrupted.
int run_command_line(int argc, char** argv);

}  // namespace kv::rangecard
