#include "console/program.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "console/output/places.hpp"
#include "console/signal_stop.hpp"
#include "console/spool_printer.hpp"
#include "console/system_console.hpp"
#include "kovalt/error.hpp"

namespace kv {

std::string escaped_text(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char ch : text) {
    const auto code = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      shown += "\\\\";
    } else if (code < 32 || code >= 127) {
      shown += "\\x";
      shown += HEX[code >> 4];
      shown += HEX[code & 15];
    } else {
      shown += ch;
    }
  }
  return shown;
}

std::string error_report_text(const Error& stop) {
  std::string text = "Error " + std::to_string(stop.number());
  if (stop.place != Place::none) text += " at pgm-ctr: " + std::to_string(stop.place_number());
  return text;
}

void show_error_report(OutputChannel& screen, const Error& stop) {
  screen.set_colors(7, 0);
  screen.end_line();
  screen.print_text(error_report_text(stop));
  screen.show_key_line(false);
  screen.show_cursor();
}

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_WRITE_FAILED = 1;

// Descriptors 0, 1 and 2 open on /dev/null where they were closed, so no file opened later
// lands on them (the stderr line would go into the printer spool). A write to a pipe nobody
// reads, or past the file-size limit, fails with EPIPE or EFBIG and is reported as the device
// error it is, instead of ending the program without a word.
void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// Help or version text on stdout; a write that fails is status 1 with a line on stderr.
int write_text(std::string_view name, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return 0;
  const int error = errno;
  std::fprintf(stderr, "%.*s: cannot write to standard output: %s\n", static_cast<int>(name.size()),
               name.data(), std::strerror(error));
  return EXIT_WRITE_FAILED;
}

int run_dialogue(const ProgramInfo& info, const std::function<void(Console&, Printer&)>& dialogue) {
  SystemConsole system;
  OutputChannel screen(system.screen());
  Console console{screen, system.keyboard(), system.clock()};
  SpoolPrinter printer;
  int status = 0;
  std::string failure;
  auto report = [&](const Error& stop) {
    status = stop.number();
    failure = std::string(info.name) + ": " + error_report_text(stop);
    if (!stop.detail.empty()) failure += ": " + escaped_text(stop.detail);
    try {
      show_error_report(screen, stop);
    } catch (const Error&) {
      // The screen itself failed; the line on stderr still tells what happened.
    } catch (const std::bad_alloc&) {
      // As above.
    }
  };
  try {
    try {
      try {
        dialogue(console, printer);
      } catch (const EndOfInput&) {
        // The answers ran out, or Ctrl-D: end as after the last question.
      }
      screen.show_cursor();
    } catch (const Error& stop) {
      report(stop);
    } catch (const std::bad_alloc&) {
      report(Error{ErrorCode::out_of_memory, console_place::out_of_memory, "out of memory"});
    }
  } catch (const SignalStop&) {
    // Ctrl-C or the like with a transcript on the screen: it ends below, by the signal.
  }
  system.restore();
  if (const int signal = noted_signal(); signal != 0) {
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    std::fflush(stderr);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
  }
  if (system.screen_pipe_closed()) {
    // Nothing reads the screen any more: end the way a pipeline expects, quietly by SIGPIPE,
    // with the terminal (the keyboard) already handed back.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
  }
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  return status;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& info,
                const std::function<void(Console&, Printer&)>& dialogue) {
  prepare_process();
  try {
    if (argc > 1) {
      // Only --help, -h and --version may be given; --help wins over --version.
      bool help = false;
      const char* unknown = nullptr;
      for (int k = 1; k < argc && unknown == nullptr; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--help" || arg == "-h") {
          help = true;
        } else if (arg != "--version") {
          unknown = argv[k];
        }
      }
      const std::string name(info.name);
      if (unknown != nullptr) {
        std::fprintf(stderr, "%s: unknown argument '%s'\nusage: %s [--help | --version]\n",
                     name.c_str(), escaped_text(unknown).c_str(), name.c_str());
        return EXIT_USAGE;
      }
      if (help) return write_text(info.name, info.help);
      return write_text(info.name, name + " " + std::string(info.version) + "\n");
    }
    return run_dialogue(info, dialogue);
  } catch (const std::bad_alloc&) {
    // Before the dialogue started or after it ended: no screen to report on.
    std::fprintf(stderr, "%.*s: Error %d at pgm-ctr: %d: out of memory\n",
                 static_cast<int>(info.name.size()), info.name.data(),
                 static_cast<int>(ErrorCode::out_of_memory),
                 static_cast<int>(console_place::out_of_memory));
    return static_cast<int>(ErrorCode::out_of_memory);
  }
}

}  // namespace kv
