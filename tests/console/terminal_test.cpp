/*
 * Drives the console's real devices through pipes, temporary files and pseudo-terminals, and
 * compares the exact bytes, key codes, errors and terminal modes that come out. Small owning
 * structs hold the descriptors and child processes, so that a test that stops early still closes
 * and reaps them. Tests of signals fork a child that runs the console, while the parent plays the
 * terminal. Such a parent first reads the bytes the child draws at the start, which proves that
 * the child is ready, and only then sends signals or keys.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/clocks.hpp"
#include "console/fd_transcript.hpp"
#include "console/keyboards.hpp"
#include "console/memory_platform.hpp"
#include "console/output/fd_output.hpp"
#include "console/output/places.hpp"
#include "console/output/transcript_screen.hpp"
#include "console/spool_printer.hpp"
#include "console/system_console.hpp"
#include "console/tty_screen.hpp"
#include "kovalt/error.hpp"

namespace kv {

// Stands in the namespace of Key, outside the unnamed one, because GoogleTest finds PrintTo by
// argument-dependent lookup. Failed key comparisons then show both numbers.
void PrintTo(const Key& key, std::ostream* os) {
  *os << "Key{code " << key.code << ", scan " << key.scan << "}";
}

namespace {

namespace fs = std::filesystem;

// What the terminal gets at the start, again after a stop, and at the end (cursor on `row`):
// the bytes of tty_setup_bytes(), tty_resume_bytes() and format_tty_restore(), written out.
const std::string TTY_SETUP_BYTES = "\x1b[?7l\x1b[1;24r\x1b[0m\x1b[2J";
// Unlike the setup bytes, these neither reset the colours nor clear the screen, because the
// repaint that follows a stop sends both itself.
const std::string TTY_RESUME_BYTES = "\x1b[?7l\x1b[1;24r";
std::string tty_restore_bytes(int row) {
  // Resetting the scrolling region moves the cursor to the top left, so the final position has to
  // come last. Row 25 is erased on the way, which removes a key line left there.
  return "\x1b[r\x1b[?7h\x1b[0m\x1b[?25h\x1b[25;1H\x1b[2K\x1b[" + std::to_string(row) + ";1H";
}

// A pseudo-terminal: the program side is `slave`, the test plays the terminal on `master`.
struct Pty {
  // Both stay -1 when a step of the constructor fails. A constructor cannot use ASSERT, so each
  // test checks slave before it goes on.
  int master = -1;
  int slave = -1;
  Pty() {
    // O_NOCTTY keeps the pair from becoming the controlling terminal of the test process, whose
    // own signals and job control stay as they were.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
      slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  // The next `size` bytes the program sent, or fewer if they do not come within seconds.
  std::string read(std::size_t size) const {
    std::string bytes;
    char chunk[4096];
    // Asks for no more than is still missing, so later output stays queued for the next call. The
    // five seconds apply to each wait and not to the whole read, and a timeout returns the short
    // text, which then fails the comparison in the caller.
    while (bytes.size() < size) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 5000) <= 0) break;
      const std::size_t want = std::min(sizeof chunk, size - bytes.size());
      const ssize_t got = ::read(master, chunk, want);
      if (got <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  void type(std::string_view keys) const {
    // A failed ASSERT in a helper returns from the helper only; the calling test runs on, already
    // marked as failed.
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  termios modes() const {
    // Reads the modes through the test's own slave descriptor. They belong to the terminal and not
    // to a descriptor, so changes made by a forked child show here too.
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_write();
    if (read_end >= 0) ::close(read_end);
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    // Marks the end as closed, so that the destructor does not close a number which the system may
    // have given to another file meanwhile.
    write_end = -1;
  }
  void write(std::string_view bytes) const {
    ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string read_all() const {
    std::string bytes;
    char chunk[4096];
    ssize_t got;
    // Ends only at the end of the file, which comes when no write end is open any longer. Call
    // close_write() first, or this waits forever.
    while ((got = ::read(read_end, chunk, sizeof chunk)) > 0)
      bytes.append(chunk, static_cast<std::size_t>(got));
    return bytes;
  }
};

// A forked child that is killed and reaped if the test leaves early.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  int wait(int options = 0) {
    int status = 0;
    // A child that has ended is reaped, so its pid is forgotten and the destructor cannot kill an
    // unrelated process that got the same number. A child that is merely stopped keeps its pid, as
    // it must still be waited for or killed.
    if (::waitpid(pid, &status, options) == pid && !WIFSTOPPED(status)) pid = -1;
    return status;
  }
};

Error stop_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& stop) {
    return stop;
  }
  ADD_FAILURE() << "no error";
  // Reached only after the failure is recorded. The placeholder lets the caller's remaining checks
  // run instead of ending the test by an exception.
  return Error{ErrorCode{}, Place::none, {}};
}

// ---- The transcript ----

class Transcript : public ::testing::Test {
 protected:
  std::string written() {
    // The order matters: finish() ends the last row, flush() hands the bytes to the pipe, and
    // closing the write end lets read_all() see the end. The transcript fits in the pipe's buffer,
    // so nobody needs to read while it is written.
    screen.finish();
    output.flush();
    pipe.close_write();
    return pipe.read_all();
  }
  // output takes the write end of pipe and screen takes output, so the members have to be declared
  // in this order.
  Pipe pipe;
  FdTranscript output{pipe.write_end};
  TranscriptScreen screen{output};
  const Colors plain{};
};

TEST_F(Transcript, EditedRowShowsWhatRemained) {
  screen.put(1, 1, '?', plain);
  screen.put(1, 2, ' ', plain);
  screen.put(1, 3, 'A', plain);
  screen.put(1, 4, 'B', plain);
  screen.erase(1, 4, plain);  // Backspace: the end of the row goes
  screen.put(1, 4, 'C', plain);
  screen.leave_row(1);
  screen.put(2, 1, 'X', plain);
  screen.erase(2, 1, plain);
  screen.leave_row(2);  // an empty row is still a line
  screen.put(3, 1, 'Q', plain);
  screen.put(3, 2, 'R', plain);
  screen.erase(3, 1, plain);  // not at the end: a space
  screen.clear(true, plain);  // ends the partly filled row
  screen.clear(true, plain);  // nothing written since: nothing
  screen.put(1, 1, '\t', plain);
  screen.put(1, 2, '\xe9', plain);
  // In row 1 the B is gone and C stands in its place. Row 3 begins with a space where Q was. The
  // tab and the byte \xe9 both come out as '?'.
  EXPECT_EQ(written(), "? AC\n\n R\n??\n");  // the last row, never left, ends at the end
}

TEST_F(Transcript, EndsWithOneLineEndWhateverTheLastRow) {
  screen.put(1, 1, 'A', plain);
  screen.leave_row(1);  // the next row is empty: no second line end
  EXPECT_EQ(written(), "A\n");
  EXPECT_NO_THROW(screen.finish());  // a second finish adds nothing
}

TEST_F(Transcript, RowsLeftCannotBeUnprinted) {
  for (int col = 1; col <= 80; ++col)
    screen.put(1, col, 'w', plain);
  screen.leave_row(1);  // the wrap after column 80
  screen.erase(1, 80, plain);
  screen.put(1, 80, 'x', plain);
  screen.leave_row(1);
  screen.put(2, 1, 'y', plain);
  for (int row = 2; row <= 23; ++row)
    screen.leave_row(row);
  screen.put(24, 1, 'z', plain);
  screen.leave_row(24);
  screen.scroll(plain);  // the next row is row 24 again; the 'z' row is now row 23
  screen.erase(23, 1, plain);
  screen.put(24, 1, 'k', plain);
  // Once a row is left its text is out, so the erase and the 'x' on row 1 and the erase of the 'z'
  // change nothing, and leaving row 1 twice gives one line end. Of the 22 rows left in the loop,
  // the first ends "y" and the other 21 are empty lines.
  EXPECT_EQ(written(), std::string(80, 'w') + "\ny\n" + std::string(21, '\n') + "z\nk\n");
}

TEST(ScreenWrite, FailedWriteIsDeviceErrorOnceThenOutputIsDropped) {
  // A descriptor opened for reading only refuses every write, whoever runs the test, and needs no
  // full or broken device.
  const int unwritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(unwritable, 0);
  {
    // The inner block destroys both outputs before the descriptor is closed. Their destructors run
    // after a failed write as well and must not throw.
    FdTranscript output(unwritable);
    TranscriptScreen transcript(output);
    TtyScreen tty(unwritable);
    struct Case {
      Screen* screen;
      std::function<void()> flush;
      Place place;
    };
    const std::vector<Case> screens = {
        {&transcript, [&] { output.flush(); }, console_place::transcript_write},
        {&tty, [&] { tty.flush(); }, console_place::screen_write}};
    for (const auto& [screen, flush, place] : screens) {
      screen->put(1, 1, 'x', Colors{});
      screen->leave_row(1);
      // The put and leave_row above must not throw themselves; the error has to come out of the
      // flush, with a place that tells the transcript from the terminal.
      const Error stop = stop_of(flush);
      EXPECT_EQ(stop.code, ErrorCode::device_io);
      EXPECT_EQ(stop.place, place);
      screen->put(2, 1, 'y', Colors{});
      screen->leave_row(2);
      EXPECT_NO_THROW(flush());
    }
  }
  ::close(unwritable);
}

// ---- Keys from a pipe or file ----

TEST(StreamKeyboard, GivesEachByteAndOneEnterPerLineEnd) {
  // Bytes arrive as unsigned codes, so \xff is 255 and not -1. Input that stops inside a line gets
  // a closing Enter: "d" gives 'd' and 13, while "x\n" has its Enter already and empty input gives
  // no key.
  struct Case {
    std::string input;
    std::vector<int> codes;
  };
  // A line of 4095 bytes puts its "\r" at the end of one read and its "\n" into the next.
  std::vector<int> long_line(4095, 'a');
  long_line.insert(long_line.end(), {13, 'b', 13});
  // clang-format off
  const std::vector<Case> cases = {
      {"a\rb\nc\r\nd",                   {'a', 13, 'b', 13, 'c', 13, 'd', 13}},
      {"",                               {}},
      {"x\n",                            {'x', 13}},
      {"\r\n\n\r",                       {13, 13, 13}},
      {std::string("\0\x80\xff", 3),     {0, 128, 255, 13}},
      {std::string(4095, 'a') + "\r\nb", long_line},
  };
  // clang-format on
  for (const Case& c : cases) {
    Pipe pipe;
    // The whole input is written before anything reads it, so it must fit in the pipe's buffer.
    // The longest case is 4098 bytes.
    pipe.write(c.input);
    pipe.close_write();
    StreamKeyboard keyboard(pipe.read_end);
    // Polling gives no key even when bytes are already waiting in the pipe; keys from a stream
    // come through read_key() alone.
    EXPECT_EQ(keyboard.poll_key(), std::nullopt);
    std::vector<int> codes;
    try {
      for (;;)
        codes.push_back(keyboard.read_key().code);
    } catch (const EndOfInput&) {
    }
    EXPECT_EQ(codes, c.codes) << "input of " << c.input.size() << " bytes";
    EXPECT_THROW(keyboard.read_key(), EndOfInput);  // and stays at the end
  }
}

// ---- The printer spool ----

class Spool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "kv-spool-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the real directory name is known only
    // after the call.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override {
    // Gives back the permissions a test may have taken away, because entries cannot be removed
    // from a directory that its owner may not write to.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // A missing file gives an empty string just as an empty one does.
    text << in.rdbuf();
    return text.str();
  }
  static void send(Printer& printer, std::string_view bytes) {
    for (char byte : bytes)
      printer.send(byte);
  }
  fs::path dir;
};

TEST_F(Spool, CopiesAppendToTheSpoolFileWhole) {
  const fs::path file = dir / "PRINTER.TXT";
  // The temporary stream closes at the end of the statement, so the old text is in the file before
  // the printer opens it.
  std::ofstream(file, std::ios::binary) << "OLD\r\n";
  SpoolPrinter printer(file);
  printer.open();
  send(printer, "AB\r\nCD");
  EXPECT_EQ(contents(file), "OLD\r\n");  // nothing of a copy before it is whole
  printer.close();
  EXPECT_EQ(contents(file), "OLD\r\nAB\r\nCD");
  printer.open();
  send(printer, "E");
  printer.close();
  // The second copy follows the first directly, "CD" then "E": nothing is put between copies, and
  // one printer can be opened again after a close.
  EXPECT_EQ(contents(file), "OLD\r\nAB\r\nCDE");
}

TEST_F(Spool, CopyCutShortLeavesNothing) {
  const fs::path file = dir / "PRINTER.TXT";
  std::ofstream(file, std::ios::binary) << "OLD\r\n";
  {
    SpoolPrinter printer(file);
    printer.open();
    send(printer, "HALF\r\n");
  }  // the program ended inside the copy
  EXPECT_EQ(contents(file), "OLD\r\n");
}

TEST_F(Spool, CopyPastTheFileSizeLimitIsOutOfPaperAndTakenBack) {
  const fs::path file = dir / "PRINTER.TXT";
  std::ofstream(file, std::ios::binary) << "OLD\r\n";
  Child child;
  child.pid = ::fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Set in a child because the limit holds for the whole process, and an ordinary user cannot
    // raise a hard limit again. With SIGXFSZ ignored, a write past 64 bytes fails with an error
    // instead of killing the child. "OLD\r\n" takes 5 of them, which leaves 59.
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SpoolPrinter printer(file);
    // The exit status tells the parent what happened: 0 for the expected error, 1 for no error, 2
    // for another code or place. An Error in the child cannot reach the parent in any other way.
    int result = 1;
    try {
      printer.open();
      send(printer, std::string(200, 'x'));
      printer.close();
    } catch (const Error& stop) {
      result = stop.code == ErrorCode::out_of_paper && stop.place == console_place::printer_write
                   ? 0
                   : 2;
    }
    ::_exit(result);
  }
  const int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(contents(file), "OLD\r\n");  // the 59 bytes that fitted were taken back
}

TEST_F(Spool, OpenFailureIsDeviceError) {
  fs::create_directory(dir / "PRINTER.TXT");
  // Two ways for an open to fail: the path is a directory, or its parent directory does not exist.
  // Both have to name the path in the detail.
  for (const fs::path& file : {dir / "PRINTER.TXT", dir / "missing" / "PRINTER.TXT"}) {
    SpoolPrinter printer(file);
    const Error stop = stop_of([&] { printer.open(); });
    EXPECT_EQ(stop.code, ErrorCode::device_io) << file;
    EXPECT_EQ(stop.place, console_place::printer_open) << file;
    EXPECT_NE(stop.detail.find(file.string()), std::string::npos) << stop.detail;
  }
}

TEST_F(Spool, ReadOnlyDirectoryIsDeviceError) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only directory";
  // The file does not exist yet, so opening the printer has to create it, which this directory no
  // longer permits.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  SpoolPrinter printer(dir / "PRINTER.TXT");
  const Error stop = stop_of([&] { printer.open(); });
  EXPECT_EQ(stop.code, ErrorCode::device_io);
  EXPECT_EQ(stop.place, console_place::printer_open);
}

TEST_F(Spool, FullDiskIsOutOfPaper) {
  const fs::path file = dir / "PRINTER.TXT";
  // /dev/full can be opened but fails each write with "no space left". The error therefore appears
  // at close(), where the copy is written. The link gives the device the name that the detail is
  // searched for.
  fs::create_symlink("/dev/full", file);
  SpoolPrinter printer(file);
  printer.open();
  send(printer, "A\r\n");
  const Error stop = stop_of([&] { printer.close(); });
  EXPECT_EQ(stop.code, ErrorCode::out_of_paper);
  EXPECT_EQ(stop.place, console_place::printer_write);
  EXPECT_NE(stop.detail.find("PRINTER.TXT"), std::string::npos) << stop.detail;
  EXPECT_NO_THROW(printer.close());  // the failed copy is already closed
}

TEST_F(Spool, FifoThatNobodyReadsIsATimeOut) {
  const fs::path file = dir / "PRINTER.TXT";
  // An ordinary open of a FIFO for writing waits until someone opens it for reading. Nobody does
  // here, so open() must give up by itself, and with a code that differs from the one for a failed
  // open.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  SpoolPrinter printer(file);
  const Error stop = stop_of([&] { printer.open(); });  // returns: no hang
  EXPECT_EQ(stop.code, ErrorCode::printer_timeout);
  EXPECT_EQ(stop.place, console_place::printer_open);
}

// ---- The ANSI screen ----

TEST(TtyScreen, PutSendsPositionColoursAndCharacter) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  TtyScreen screen(pty.slave);
  screen.put(3, 5, 'A', {14, 1});
  screen.put(3, 6, 'B', {14, 1});     // the next column, same colours: the character only
  screen.put(3, 7, '\x1b', {20, 2});  // blinking red on green; a control byte shows as '?'
  screen.put(10, 80, '\xe9', {7, 0});
  screen.put(11, 1, 'C', {7, 0});  // the cursor position after column 80 is not trusted
  screen.show_cursor(11, 2);       // already there
  // 'B' needs neither position nor colours, since it follows 'A' in both. Colour 14 on 1 becomes
  // 93;44. Colour 20 is 4 plus 16 for blinking, hence 31 with a closing 5.
  const std::string expected =
      "\x1b[3;5H\x1b[0;93;44mAB\x1b[0;31;42;5m?\x1b[10;80H\x1b[0;37;40m?\x1b[11;1HC";
  EXPECT_EQ(pty.read(expected.size()), expected);
  screen.show_cursor(1, 1);
  // These are the very next bytes, which also shows that the earlier show_cursor(11, 2) sent
  // nothing. The test reads without calling flush(), so show_cursor() has to leave nothing held
  // back.
  EXPECT_EQ(pty.read(6), "\x1b[1;1H");
}

TEST(TtyScreen, PaletteMapsToAnsiColours) {
  // In the palette bit 0 is blue and bit 2 is red, while ANSI has them the other way round, so 1
  // becomes 4 and 3 becomes 6. Foregrounds 8 to 15 use 90 to 97: 14 is 8 + 6, 6 turns into 3, and
  // the result is 93. Adding 16 adds the blink.
  struct Case {
    int fg;
    int bg;
    std::string sgr;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {0,  0, "30;40"},   {1,  0, "34;40"},   {2,  0, "32;40"},   {3,  0, "36;40"},
      {4,  0, "31;40"},   {5,  0, "35;40"},   {6,  0, "33;40"},   {7,  0, "37;40"},
      {8,  0, "90;40"},   {9,  0, "94;40"},   {10, 0, "92;40"},   {11, 0, "96;40"},
      {12, 0, "91;40"},   {13, 0, "95;40"},   {14, 0, "93;40"},   {15, 0, "97;40"},
      {16, 7, "30;47;5"}, {31, 1, "97;44;5"}, {7,  3, "37;46"},   {7,  4, "37;41"},
      {7,  5, "37;45"},   {7,  6, "37;43"},
  };
  // clang-format on
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  TtyScreen screen(pty.slave);
  // One position is enough, because the characters stand side by side. Neighbouring cases differ
  // in colour, so a colour sequence comes before each character.
  std::string expected = "\x1b[1;1H";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    screen.put(1, static_cast<int>(i) + 1, 'x', {cases[i].fg, cases[i].bg});
    expected += "\x1b[0;" + cases[i].sgr + "mx";
  }
  screen.flush();
  EXPECT_EQ(pty.read(expected.size()), expected);
}

TEST(TtyScreen, KeyLineIsReversedLabelsOnRow25) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  TtyScreen screen(pty.slave);
  screen.key_line(true, {7, 1});
  const std::string reversed = "\x1b[0;37;44;7m";
  const std::string plain = "\x1b[0;37;44m";
  // Ten labels of eight columns fill the row: seven reversed, with the digit and six spaces, and
  // one plain as a gap.
  std::string expected = "\x1b[25;1H";
  for (char label : std::string("1234567890"))
    expected += reversed + label + "      " + plain + " ";
  screen.key_line(false, {7, 1});  // the colours of column 80 still hold
  expected += "\x1b[25;1H" + std::string(80, ' ');
  screen.flush();
  EXPECT_EQ(pty.read(expected.size()), expected);
}

TEST(TtyScreen, ScrollMovesTheShadowAndRedrawRepaintsIt) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  TtyScreen screen(pty.slave);
  screen.put(2, 1, 'A', {7, 0});
  screen.scroll({7, 1});
  screen.show_cursor(24, 1);
  // The literal is split before the D because a hex escape takes in all hex digits that follow,
  // and D is one. ESC D on row 24, the bottom of the scrolling region, moves the text up; the new
  // row is then filled in the colours given to scroll().
  const std::string scrolled =
      "\x1b[2;1H\x1b[0;37;40mA\x1b[24;1H\x1b"
      "D"
      "\x1b[0;37;44m" +
      std::string(80, ' ') + "\x1b[24;1H";
  EXPECT_EQ(pty.read(scrolled.size()), scrolled);

  // The repaint comes from the stored cells: 'A' has moved from row 2 to row 1, and row 24 has the
  // blue ground of the scroll. Colours are sent only where they change, so rows 2 to 23 need none.
  screen.redraw();
  std::string repaint =
      TTY_RESUME_BYTES + "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;37;40mA" + std::string(79, ' ');
  for (int row = 2; row <= 23; ++row)
    repaint += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ');
  repaint += "\x1b[24;1H\x1b[0;37;44m" + std::string(80, ' ');
  repaint += "\x1b[25;1H\x1b[0;37;40m" + std::string(80, ' ');
  repaint += "\x1b[24;1H";
  EXPECT_EQ(pty.read(repaint.size()), repaint);
}

TEST(TtyScreen, RestoreRowIsUnderTheLastRowUsed) {
  const int sink = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(sink, 0);
  {
    TtyScreen screen(sink);
    EXPECT_EQ(screen.restore_row().load(), 1);
    screen.put(3, 7, 'a', Colors{});
    EXPECT_EQ(screen.restore_row().load(), 4);
    screen.leave_row(5);  // an empty line counts as used
    EXPECT_EQ(screen.restore_row().load(), 6);
    screen.leave_row(24);
    screen.scroll(Colors{});  // the text moved up; the new row 24 is still free
    // Row 24 was left, but its text is now on row 23, so the row under it is 24.
    EXPECT_EQ(screen.restore_row().load(), 24);
    screen.clear(false, Colors{});
    EXPECT_EQ(screen.restore_row().load(), 1);
  }
  ::close(sink);
}

// ---- The console as a whole ----

TEST(SystemConsole, OnATerminalTakesRawModeAndHandsItBack) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const termios before = pty.modes();
  {
    SystemConsole console(pty.slave, pty.slave);
    EXPECT_TRUE(console.screen_is_terminal());
    // A terminal gets the real clock, so pauses are felt; the test without a terminal checks the
    // opposite.
    EXPECT_NE(dynamic_cast<MonotonicClock*>(&console.clock()), nullptr);
    const termios raw = pty.modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    // Signals from the keyboard stay on, so Ctrl-C still interrupts although the other line
    // handling is off.
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    // Without this translation off, the terminal driver would turn the Enter key's 13 into 10.
    EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
    EXPECT_EQ(pty.read(TTY_SETUP_BYTES.size()), TTY_SETUP_BYTES);

    console.screen().put(3, 1, 'X', Colors{});
    console.screen().leave_row(3);
    console.restore();
    const termios after = pty.modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    const std::string expected = "\x1b[3;1H\x1b[0;37;40mX" + tty_restore_bytes(4);
    EXPECT_EQ(pty.read(expected.size()), expected);
    console.restore();
  }
  // Neither the second restore nor the destructor sent anything more.
  ASSERT_EQ(::write(pty.slave, "#", 1), 1);
  // The '#' acts as a marker: a byte sent by the second restore or the destructor would be read in
  // its place.
  EXPECT_EQ(pty.read(1), "#");
}

TEST(SystemConsole, DecodesTerminalKeys) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  SystemConsole console(pty.slave, pty.slave);
  Keyboard& keyboard = console.keyboard();
  const Key left = Key::special(SCAN_LEFT_ARROW);
  // Stands for an escape sequence that is taken in whole but gives no key of its own, such as the
  // up arrow or Ctrl with the left arrow. None of its bytes may turn up as typed characters.
  const Key other = Key::special(0);
  pty.type(
      "\x1b[D"
      "\x1bOD"
      "\x7f\x08\r"
      "\x1b[A"
      "\x1b[1;5D"
      "q"
      "\x1bx"
      "\x1b");
  // Both forms of the left arrow, ESC [ D and ESC O D, give the same key, and so do the bytes 0x7f
  // and 0x08 for Backspace.
  const std::vector<Key> expected = {left,
                                     left,
                                     Key::character(8),
                                     Key::character(8),
                                     Key::character(13),
                                     other,
                                     other,
                                     Key::character('q'),
                                     Key::character(27),  // Esc, then x as a key of its own
                                     Key::character('x'),
                                     Key::character(27)};  // a lone Esc at the end
  for (const Key& key : expected)
    EXPECT_EQ(keyboard.read_key(), key);
  EXPECT_EQ(keyboard.poll_key(), std::nullopt);
  pty.type("z");
  // poll_key() does not wait, so the test first waits until the typed byte has reached the
  // program's side.
  pollfd ready{pty.slave, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1);
  EXPECT_EQ(keyboard.poll_key(), Key::character('z'));
}

TEST(SystemConsole, TerminalThatGoesAwayIsADeviceError) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  SystemConsole console(pty.slave, pty.slave);
  ::close(pty.master);  // the terminal hangs up: reads give EIO, not the end of a file
  // Keeps the destructor from closing the master a second time.
  pty.master = -1;
  const Error stop = stop_of([&] { console.keyboard().read_key(); });
  EXPECT_EQ(stop.code, ErrorCode::device_io);
  // Handing back a terminal that is gone must not throw; an exception here would fail the test.
  console.restore();
}

TEST(SystemConsole, WithoutATerminalWritesATranscriptAndDoesNotPause) {
  Pipe in;
  Pipe out;
  in.write("7");
  in.close_write();
  {
    SystemConsole console(in.read_end, out.write_end);
    EXPECT_FALSE(console.screen_is_terminal());
    // An hour's pause returns at once, and the clock has moved on by the hour.
    const auto before = std::chrono::steady_clock::now();
    const double start = console.clock().now();
    // Without a terminal the clock is moved forward instead of waiting, so a program run from a
    // pipe sees the time pass but loses none.
    console.clock().sleep_for(3600);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_GE(console.clock().now() - start, 3600);
    EXPECT_EQ(console.keyboard().read_key(), Key::character('7'));
    // The input "7" has no line end, so this Enter is the one added at the end of the input.
    EXPECT_EQ(console.keyboard().read_key(), Key::character(KEY_ENTER));
    EXPECT_THROW(console.keyboard().read_key(), EndOfInput);
    console.screen().put(1, 1, 'P', Colors{});
  }
  // The console has ended with the block above, but this write end belongs to the test. While it
  // is open, read_all() would never see the end.
  out.close_write();
  EXPECT_EQ(out.read_all(), "P\n");  // the row never left goes out at the end, ended
}

TEST(SystemConsole, InterruptHandsTheTerminalBackAndEndsBySignal) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const termios before = pty.modes();
  Child child;
  child.pid = ::fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::setpgid(0, 0);
    ::signal(SIGINT, SIG_DFL);
    ::alarm(10);
    // The child has reset SIGINT, which it could have inherited as ignored, and set an alarm that
    // ends it if it hangs, so the parent's wait returns. Status 99 would mean that the signal did
    // not end the process.
    SystemConsole console(pty.slave, pty.slave);
    console.screen().put(2, 1, 'Z', Colors{});
    console.screen().show_cursor(3, 1);
    ::raise(SIGINT);
    ::_exit(99);
  }
  const int status = child.wait();
  // The child has to die by SIGINT itself and not exit with a status, so that whoever started it
  // sees an interrupted program.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
  EXPECT_EQ(pty.modes().c_iflag, before.c_iflag);
  const std::string expected =
      TTY_SETUP_BYTES + "\x1b[2;1H\x1b[0;37;40mZ\x1b[3;1H" + tty_restore_bytes(3);
  EXPECT_EQ(pty.read(expected.size()), expected);
}

TEST(SystemConsole, StopHandsTheTerminalBackAndContinueRepaints) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const termios before = pty.modes();
  Child child;
  child.pid = ::fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::setpgid(0, 0);  // a process group of its own that a parent in the session looks after
    ::signal(SIGTSTP, SIG_DFL);
    ::alarm(20);
    // Status 0 means the key k came, 3 another key, and 4 an exception before a key was read.
    int result = 4;
    try {
      SystemConsole console(pty.slave, pty.slave);
      console.screen().put(1, 1, 'Q', Colors{});
      console.screen().show_cursor(1, 2);
      result = console.keyboard().read_key() == Key::character('k') ? 0 : 3;
    } catch (...) {
    }
    ::_exit(result);
  }
  const std::string drawn = TTY_SETUP_BYTES + "\x1b[1;1H\x1b[0;37;40mQ";
  ASSERT_EQ(pty.read(drawn.size()), drawn);  // the child now waits for a key

  ::kill(child.pid, SIGTSTP);
  // WUNTRACED makes the wait return for a stopped child too; without it the wait would last until
  // the child ended.
  int status = child.wait(WUNTRACED);
  EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << "status " << status;
  EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
  // Text was drawn on row 1 only, so the cursor is handed back on row 2.
  EXPECT_EQ(pty.read(tty_restore_bytes(2).size()), tty_restore_bytes(2));

  ::kill(child.pid, SIGCONT);
  // The handler sets the scrolling region again at once; the repaint starts with it too.
  std::string repaint = TTY_RESUME_BYTES + TTY_RESUME_BYTES +
                        "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;37;40mQ" + std::string(79, ' ');
  // The blank rows and row 25 are sent as well, because other programs may have written anywhere
  // on the terminal during the stop.
  for (int row = 2; row <= 25; ++row)
    repaint += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ');
  repaint += "\x1b[1;2H";
  EXPECT_EQ(pty.read(repaint.size()), repaint);
  EXPECT_EQ(pty.modes().c_lflag & (ICANON | ECHO), 0u);

  // The key wait that was under way before the stop must still be going on after it and take this
  // key.
  pty.type("k");
  status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The child draws Q at row 1 and waits for the key k; its status says whether it came.
int draw_and_wait_for_k(int tty) {
  int result = 4;
  try {
    // The console lives inside this function, so its destructor hands the terminal back before the
    // caller's _exit(), which runs no destructors. Catching everything keeps the child from
    // running on into the test framework.
    SystemConsole console(tty, tty);
    console.screen().put(1, 1, 'Q', Colors{});
    console.screen().show_cursor(1, 2);
    result = console.keyboard().read_key() == Key::character('k') ? 0 : 3;
  } catch (...) {
  }
  return result;
}

std::string repaint_of_q() {
  std::string repaint =
      TTY_RESUME_BYTES + "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;37;40mQ" + std::string(79, ' ');
  for (int row = 2; row <= 25; ++row)
    repaint += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ');
  return repaint + "\x1b[1;2H";
}

TEST(SystemConsole, StopThatTheKernelDiscardsTakesTheTerminalBackAtOnce) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  Child child;
  child.pid = ::fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::setsid();  // a session of its own: an orphaned process group, which SIGTSTP cannot stop
    ::signal(SIGTSTP, SIG_DFL);
    ::alarm(20);
    ::_exit(draw_and_wait_for_k(pty.slave));
  }
  const std::string drawn = TTY_SETUP_BYTES + "\x1b[1;1H\x1b[0;37;40mQ";
  ASSERT_EQ(pty.read(drawn.size()), drawn);

  ::kill(child.pid, SIGTSTP);
  // Handed back, taken back at once, repainted: no stop, and raw mode again.
  const std::string expected = tty_restore_bytes(2) + TTY_RESUME_BYTES + repaint_of_q();
  EXPECT_EQ(pty.read(expected.size()), expected);
  EXPECT_EQ(pty.modes().c_lflag & (ICANON | ECHO), 0u);
  pty.type("k");
  // With WUNTRACED a child that did stop would be reported at once and fail the next check,
  // instead of staying stopped while the parent waits.
  const int status = child.wait(WUNTRACED);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(SystemConsole, TerminalSmallerThan80x25ShowsOnlyTheSizesUntilLargeEnough) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  auto resize = [&](unsigned short cols, unsigned short rows) {
    // winsize has the rows first, while this helper takes the columns first, as in "80x25". The
    // terminal controls no session, so the change itself signals nobody and the test sends
    // SIGWINCH by hand.
    const winsize size{rows, cols, 0, 0};
    ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &size), 0);
  };
  auto message = [](const std::string& size) {
    return "\x1b[r\x1b[0m\x1b[2J\x1b[1;1HThis program needs a terminal of 80x25.\x1b[2;1HThis "
           "terminal is " +
           size + ".\x1b[3;1HMake it larger, or press Ctrl-C to end.";
  };
  resize(70, 20);
  Child child;
  child.pid = ::fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::setpgid(0, 0);
    ::alarm(20);
    ::_exit(draw_and_wait_for_k(pty.slave));
  }
  // Nothing of the dialogue on a terminal too small for it, only the message.
  const std::string first = TTY_SETUP_BYTES + message("70x20");
  EXPECT_EQ(pty.read(first.size()), first);
  pty.type("k");  // a key typed now waits until the screen is shown
  // Wide enough but one row short, so the message has to come again with the new size.
  resize(80, 24);
  ::kill(child.pid, SIGWINCH);
  EXPECT_EQ(pty.read(message("80x24").size()), message("80x24"));
  resize(100, 30);  // larger is as good as 80x25: drawn at the top left
  ::kill(child.pid, SIGWINCH);
  EXPECT_EQ(pty.read(repaint_of_q().size()), repaint_of_q());
  // No key is typed after the repaint: the k sent while the message was shown has to end the
  // child.
  const int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(SystemConsole, ResizeRepaintsFromTheShadowCells) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  // Exactly the smallest size that is accepted. The size does not change later, so the signal
  // alone brings the repaint.
  const winsize size{25, 80, 0, 0};
  ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &size), 0);
  Child child;
  child.pid = ::fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::setpgid(0, 0);
    ::alarm(20);
    ::_exit(draw_and_wait_for_k(pty.slave));
  }
  const std::string drawn = TTY_SETUP_BYTES + "\x1b[1;1H\x1b[0;37;40mQ";
  ASSERT_EQ(pty.read(drawn.size()), drawn);
  ::kill(child.pid, SIGWINCH);
  EXPECT_EQ(pty.read(repaint_of_q().size()), repaint_of_q());
  pty.type("k");
  const int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(SystemConsole, OutputAfterAResizeAtTheVeryEndIsStillShown) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  // The child waits on this pipe and not for a key, so nothing in the keyboard code can notice the
  // resize for it.
  Pipe go;
  Child child;
  child.pid = ::fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::setpgid(0, 0);
    ::alarm(20);
    SystemConsole console(pty.slave, pty.slave);
    console.screen().put(1, 1, 'Q', Colors{});
    console.screen().show_cursor(1, 2);
    char byte;
    // SIGWINCH may interrupt the read, which is then tried again.
    while (::read(go.read_end, &byte, 1) < 0 && errno == EINTR) {
    }
    // Resized, but no key is waited for again: the last words must still reach the screen.
    console.screen().put(2, 1, 'R', Colors{});
    console.screen().show_cursor(2, 2);
    console.restore();
    ::_exit(0);
  }
  const std::string drawn = TTY_SETUP_BYTES + "\x1b[1;1H\x1b[0;37;40mQ";
  ASSERT_EQ(pty.read(drawn.size()), drawn);
  ::kill(child.pid, SIGWINCH);
  // Sent after the signal, so the child has had the SIGWINCH before it gets past its read and
  // draws the R.
  go.write("g");
  // One repaint shows both letters: R is already among the stored cells when it is made, and needs
  // no colours of its own after Q's row.
  std::string expected = TTY_RESUME_BYTES + "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;37;40mQ" +
                         std::string(79, ' ') + "\x1b[2;1HR" + std::string(79, ' ');
  for (int row = 3; row <= 25; ++row)
    expected += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ');
  // The cursor goes where the last show_cursor() put it, and then the terminal is handed back
  // below row 2.
  expected += "\x1b[2;2H" + tty_restore_bytes(3);
  EXPECT_EQ(pty.read(expected.size()), expected);
  const int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace kv
