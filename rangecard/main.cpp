// rangecard: range tables from options or files of cases, with the engine of Kovalt.

#include "rangecard/cli.hpp"

int main(int argc, char** argv) {
  return kv::rangecard::run_command_line(argc, argv);
}
