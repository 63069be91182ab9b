#include "console/program.hpp"

#include <cstdio>
#include <string>

#include "console/spool_printer.hpp"
#include "console/system_console.hpp"
#include "kovalt/error.hpp"

namespace kv {

void show_error_report(OutputChannel& screen, const Error& stop) {
  screen.set_colors(7, 0);
  screen.end_line();
  screen.print_text(error_report_text(stop));
  screen.show_key_line(false);
  screen.show_cursor();
}

namespace {

constexpr int EXIT_USAGE = 2;

int run_dialogue(const ProgramInfo& info, const std::function<void(Console&, Printer&)>& dialogue) {
  SystemConsole system;
  OutputChannel screen(system.screen());
  Console console{screen, system.keyboard(), system.clock()};
  SpoolPrinter printer;
  int status = 0;
  std::string failure;
  try {
    try {
      dialogue(console, printer);
    } catch (const EndOfInput&) {
      // The answers ran out: end as after the last question.
    }
    screen.show_cursor();
  } catch (const Error& stop) {
    status = stop.code;
    failure = std::string(info.name) + ": " + error_report_text(stop);
    if (!stop.detail.empty()) failure += ": " + stop.detail;
    try {
      show_error_report(screen, stop);
    } catch (const Error&) {
      // The screen itself failed; the line on stderr still tells what happened.
    }
  }
  system.restore();
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  return status;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& info,
                const std::function<void(Console&, Printer&)>& dialogue) {
  if (argc > 1) {
    const std::string_view arg = argv[1];
    const std::string name(info.name);
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::fwrite(info.help.data(), 1, info.help.size(), stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::printf("%s %.*s\n", name.c_str(), static_cast<int>(info.version.size()),
                  info.version.data());
      return 0;
    }
    std::fprintf(stderr, "%s: unknown argument '%s'\nusage: %s [--help | --version]\n",
                 name.c_str(), argv[1], name.c_str());
    return EXIT_USAGE;
  }
  return run_dialogue(info, dialogue);
}

}  // namespace kv
