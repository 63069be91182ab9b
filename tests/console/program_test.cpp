#include "console/program.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "kovalt/error.hpp"

namespace kv {
namespace {

TEST(EscapedText, ControlAndNonAsciiBytesAndTheBackslashAreEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // clang-format off
  const Case cases[] = {
      {"KvG1.DAT",                         "KvG1.DAT"},
      {"A\x0e" "B",                        "A\\x0eB"},
      {"\x1b[31m",                         "\\x1b[31m"},
      {std::string("\0\t\n\x7f", 4),       "\\x00\\x09\\x0a\\x7f"},
      {"\x80\xff\xe9",                     "\\x80\\xff\\xe9"},
      {"a\\x0e",                           "a\\\\x0e"},
      {" ~",                               " ~"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(escaped_text(c.text), c.shown) << c.shown;
}

// Where the allocation below would go, so it is not optimised away.
void* volatile kept = nullptr;

// A dialogue in a child whose answers are an empty pipe and whose screen is a file.
void run_in_child(const std::function<void(Console&, Printer&)>& dialogue) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  ::close(fds[1]);
  ::dup2(fds[0], 0);
  char name[] = "/tmp/kv-program-XXXXXX";
  const int out = ::mkstemp(name);
  if (out < 0) std::abort();
  ::unlink(name);
  ::dup2(out, 1);
  char arg0[] = "Kovalt";
  char* argv[] = {arg0, nullptr};
  std::exit(run_program(1, argv, ProgramInfo{"Kovalt", "4.1", "help\n"}, dialogue));
}

TEST(RunProgram, AllocationFailureIsErrorSevenThroughTheReport) {
  EXPECT_EXIT(run_in_child([](Console& console, Printer&) {
                console.screen.print_text("WORKING");
                // More than any machine gives: operator new throws std::bad_alloc.
                volatile std::size_t size = PTRDIFF_MAX;
                kept = ::operator new(size);
              }),
              ::testing::ExitedWithCode(ERR_OUT_OF_MEMORY),
              "^Kovalt: Error 7 at pgm-ctr: 103: out of memory\n$");
}

TEST(RunProgram, ErrorDetailReachesStderrEscaped) {
  EXPECT_EXIT(run_in_child([](Console&, Printer&) {
                error_stop(ERR_FILE_NOT_FOUND, Place::drag_file_open, "no file \"Kv\x0e.DAT\"");
              }),
              ::testing::ExitedWithCode(ERR_FILE_NOT_FOUND),
              "^Kovalt: Error 53 at pgm-ctr: 210: no file \"Kv\\\\x0e.DAT\"\n$");
}

}  // namespace
}  // namespace kv
