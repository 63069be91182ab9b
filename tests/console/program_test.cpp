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

// Where the child's screen goes, one file per test and process: a transcript, as stdout is a
// file.
std::string screen_file() {
  return ::testing::TempDir() + "kv-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
         std::to_string(::getpid()) + ".txt";
}

std::string screen_text(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      text.append(chunk, got);
    std::fclose(file);
  }
  return text;
}

// A dialogue in a child whose answers are an empty pipe and whose screen is `screen`.
void run_in_child(const std::string& screen,
                  const std::function<void(Console&, Printer&)>& dialogue) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  ::close(fds[1]);
  ::dup2(fds[0], 0);
  const int out = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0) std::abort();
  ::dup2(out, 1);
  char arg0[] = "Kovalt";
  char* argv[] = {arg0, nullptr};
  std::exit(run_program(1, argv, ProgramInfo{"Kovalt", "4.1", "help\n"}, dialogue));
}

TEST(RunProgram, AllocationFailureIsErrorSevenThroughTheReport) {
  const std::string screen = screen_file();
  EXPECT_EXIT(run_in_child(screen,
                           [](Console& console, Printer&) {
                             console.screen.print_text("WORKING");
                             // What a failed operator new throws. (A real request too large for the
                             // machine would do, but a sanitizer's allocator aborts instead of
                             // throwing.)
                             throw std::bad_alloc();
                           }),
              ::testing::ExitedWithCode(static_cast<int>(ErrorCode::out_of_memory)),
              "^Kovalt: Error 7 at pgm-ctr: 103: out of memory\n$");
  EXPECT_EQ(screen_text(screen), "WORKING\nError 7 at pgm-ctr: 103\n");
  std::remove(screen.c_str());
}

TEST(RunProgram, ErrorDetailReachesStderrEscaped) {
  const std::string screen = screen_file();
  EXPECT_EXIT(run_in_child(screen,
                           [](Console&, Printer&) {
                             error_stop(ErrorCode::file_not_found, Place::drag_file_open,
                                        "no file \"Kv\x0e.DAT\"");
                           }),
              ::testing::ExitedWithCode(static_cast<int>(ErrorCode::file_not_found)),
              "^Kovalt: Error 53 at pgm-ctr: 210: no file \"Kv\\\\x0e.DAT\"\n$");
  std::remove(screen.c_str());
}

}  // namespace
}  // namespace kv
