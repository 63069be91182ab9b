#include "rangecard/runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace kv::rangecard {
namespace {

struct Pipe {
  int read_fd = -1;
  int write_fd = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_fd = fds[0];
    write_fd = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_fd >= 0) ::close(read_fd);
    read_fd = -1;
  }
  void close_write() {
    if (write_fd >= 0) ::close(write_fd);
    write_fd = -1;
  }
  void write(const std::string& text) const {
    ASSERT_EQ(::write(write_fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

// The diagnostics of a run, kept.
struct Lines : Diagnostics {
  std::vector<std::string> lines;
  void line(const std::string& text) override { lines.push_back(text); }
};

// Reads `fd` until `lines` whole lines have come, or the time is up.
std::string read_lines(int fd, std::size_t lines, int timeout_ms) {
  std::string got;
  std::size_t count = 0;
  while (count < lines) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t k = 0; k < n; ++k)
      count += buffer[k] == '\n';
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string json_case(int k) {
  // Cases of very different cost, so that workers finish out of order.
  return "{\"id\": \"c" + std::to_string(k) +
         "\", \"to\": " + std::to_string(100 + (k * 337) % 2900) +
         ", \"velocity\": " + std::to_string(2000 + k % 1000) + "}\n";
}

// Runs the cases of `input` through a runner with `jobs` workers, feeding them in two parts:
// the first case alone, which must come out before the rest is written, then the others.
std::string stream(int jobs, int count, std::size_t window_bytes = RunSettings{}.window_bytes) {
  Pipe input, output;
  DragLibrary library({KV_SOURCE_DIR "/data"});
  auto format = (*find_format("jsonl"))(FormatSettings{});
  Sink sink(output.write_fd, "standard output");
  Progress progress(false, std::nullopt);
  Lines diagnostics;
  CaseTexts defaults;
  RunSettings settings;
  settings.jobs = jobs;
  settings.file_name = "stdin";
  settings.window_bytes = window_bytes;
  input.write(json_case(1));
  std::unique_ptr<CaseReader> reader;
  std::future<int> status;
  std::thread runner_thread([&] {
    reader = std::make_unique<CaseReader>(input.read_fd, "stdin");
    Runner runner(defaults, library, *format, sink, progress, diagnostics, settings);
    std::promise<int> done;
    status = done.get_future();
    done.set_value(runner.run(*reader).status);
  });
  const std::string first = read_lines(output.read_fd, 1, 10000);
  EXPECT_NE(first.find("\"id\":\"c1\""), std::string::npos) << "the first case waited for more";
  std::string rest;
  std::thread collector([&] { rest = read_lines(output.read_fd, count - 1, 30000); });
  for (int k = 2; k <= count; ++k)
    input.write(json_case(k));
  input.close_write();
  runner_thread.join();
  collector.join();
  EXPECT_EQ(status.get(), EXIT_OK);
  return first + rest;
}

TEST(Runner, StreamsInInputOrder) {
  constexpr int COUNT = 300;
  const std::string sequential = stream(1, COUNT);
  const std::string parallel = stream(8, COUNT);
  EXPECT_EQ(parallel, sequential);
  std::size_t at = 0;
  for (int k = 1; k <= COUNT; ++k) {
    const std::string key = "{\"case\":" + std::to_string(k) + ",\"id\":\"c" + std::to_string(k);
    ASSERT_EQ(parallel.compare(at, key.size(), key), 0) << "case " << k;
    at = parallel.find('\n', at) + 1;
  }
  EXPECT_EQ(at, parallel.size());
}

// A window smaller than one case still lets every case through, one at a time, in order.
TEST(Runner, AWindowSmallerThanACaseKeepsTheOrder) {
  constexpr int COUNT = 120;
  EXPECT_EQ(stream(4, COUNT, 1), stream(1, COUNT));
}

// What a runner over a pipe of cases needs; the cases are written by the test.
struct PipeRun {
  Pipe input, output;
  DragLibrary library{{KV_SOURCE_DIR "/data"}};
  std::unique_ptr<OutputFormat> format = (*find_format("csv"))(FormatSettings{});
  Progress progress{false, std::nullopt};
  Lines diagnostics;
  CaseTexts defaults;
  std::atomic<bool> interrupted{false};

  RunEnd run(int jobs, int out_fd, const std::string& out_name) {
    Sink sink(out_fd, out_name);
    RunSettings settings;
    settings.jobs = jobs;
    settings.file_name = "stdin";
    settings.interrupted = &interrupted;
    CaseReader reader(input.read_fd, "stdin");
    Runner runner(defaults, library, *format, sink, progress, diagnostics, settings);
    return runner.run(reader);
  }
};

// The interrupt flag set while the reader waits for input that never comes (the writer of the
// pipe is silent and keeps it open): the run returns 130 promptly with its threads joined,
// says nothing, and has written whole cases only.
TEST(Runner, AnInterruptEndsARunWaitingForInput) {
  for (int jobs : {1, 4}) {
    PipeRun pipe_run;
    pipe_run.input.write("velocity\n2800\n");
    std::promise<RunEnd> ended;
    std::thread runner_thread(
        [&] { ended.set_value(pipe_run.run(jobs, pipe_run.output.write_fd, "standard output")); });
    const std::string first = read_lines(pipe_run.output.read_fd, 12, 10000);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 12)
        << "the header, then 0 to 500 yards by 50";
    const auto start = std::chrono::steady_clock::now();
    pipe_run.interrupted.store(true);
    std::future<RunEnd> end = ended.get_future();
    ASSERT_EQ(end.wait_for(std::chrono::seconds(5)), std::future_status::ready) << jobs;
    runner_thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << jobs;
    const RunEnd result = end.get();
    EXPECT_EQ(result.status, EXIT_INTERRUPTED);
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(pipe_run.diagnostics.lines.empty());
  }
}

// A failed write names the output and the reason, whether it is the format's start, a case or
// its end; the run stops there with status 1 and is not complete.
TEST(Runner, AFailedWriteNamesTheOutput) {
  struct Case {
    std::string format;
    std::string cases;
  };
  // csv: the header fails; table: the first case; svg: the chart at the end.
  for (const Case& c : {Case{"csv", "velocity\n2800\n2700\n"}, Case{"table", "velocity\n2800\n"},
                        Case{"svg", "velocity\n2800\n"}}) {
    for (int jobs : {1, 4}) {
      PipeRun pipe_run;
      pipe_run.format = (*find_format(c.format))(FormatSettings{});
      pipe_run.input.write(c.cases);
      pipe_run.input.close_write();
      const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(full, 0);
      const RunEnd end = pipe_run.run(jobs, full, "'cards.txt'");
      ::close(full);
      EXPECT_EQ(end.status, EXIT_FAILED) << c.format;
      EXPECT_FALSE(end.complete);
      EXPECT_EQ(pipe_run.diagnostics.lines,
                std::vector<std::string>{"cannot write to 'cards.txt': No space left on device"})
          << c.format << " -j " << jobs;
    }
  }
}

// The lines about cases go through the diagnostics in input order, and a run with bad cases is
// still complete: its output is whole.
TEST(Runner, CaseLinesGoThroughTheDiagnostics) {
  for (int jobs : {1, 4}) {
    PipeRun pipe_run;
    pipe_run.input.write("velocity,bc\n2800,1e-300\nabc,0.3\n2700,0.3\n");
    pipe_run.input.close_write();
    const RunEnd end = pipe_run.run(jobs, pipe_run.output.write_fd, "standard output");
    EXPECT_EQ(end.status, EXIT_USAGE);
    EXPECT_TRUE(end.complete);
    ASSERT_EQ(pipe_run.diagnostics.lines.size(), 2u);
    EXPECT_EQ(pipe_run.diagnostics.lines[0].substr(0, 23), "stdin:2: case 1: error ");
    EXPECT_EQ(pipe_run.diagnostics.lines[1], "stdin:3:1: velocity 'abc': not a number");
  }
}

// Bad cases and failed ones do not stop the others; the status says the worst that happened.
TEST(Runner, BadAndFailedCasesAreLeftOutAndCounted) {
  struct Case {
    std::string input;
    int status;
    std::size_t rows_out;  // CSV lines written after the header
  };
  const std::string header = "velocity,bc,to,drag\n";
  for (const Case& c :
       {Case{header + "2800,0.4,100,\n2900,0.5,100,G7\n", EXIT_OK, 6},
        Case{header + "2800,0.4,100,\nabc,0.5,100,\n2800,0.3,100,\n", EXIT_USAGE, 6},
        Case{header + "2800,1e-300,100,\n2800,0.3,100,\n", EXIT_FAILED, 3},
        Case{header + "2800,1e-300,100,\n2800,0.3,100,G9\n", EXIT_USAGE, 0}}) {
    for (int jobs : {1, 4}) {
      Pipe input, output;
      input.write(c.input);
      input.close_write();
      DragLibrary library({KV_SOURCE_DIR "/data"});
      auto format = (*find_format("csv"))(FormatSettings{});
      Sink sink(output.write_fd, "standard output");
      Progress progress(false, std::nullopt);
      Lines diagnostics;
      CaseTexts defaults;
      RunSettings settings;
      settings.jobs = jobs;
      settings.file_name = "loads.csv";
      CaseReader reader(input.read_fd, "loads.csv");
      Runner runner(defaults, library, *format, sink, progress, diagnostics, settings);
      EXPECT_EQ(runner.run(reader).status, c.status) << c.input;
      output.close_write();
      const std::string out = read_lines(output.read_fd, 1000, 1000);
      std::size_t lines = 0;
      for (char ch : out)
        lines += ch == '\n';
      EXPECT_EQ(lines, c.rows_out + 1) << c.input;
    }
  }
}

// The outcomes of the cases of a CSV file over the command line's `defaults`.
std::vector<CaseOutcome> outcomes_of(const std::string& file, const CaseTexts& defaults,
                                     bool subsonic_notes = false) {
  Pipe input;
  input.write(file);
  input.close_write();
  DragLibrary library({KV_SOURCE_DIR "/data"});
  auto format = (*find_format("jsonl"))(FormatSettings{});
  Sink sink(-1, "standard output");
  Progress progress(false, std::nullopt);
  Lines diagnostics;
  RunSettings settings;
  settings.file_name = "loads.csv";
  settings.subsonic_notes = subsonic_notes;
  CaseReader reader(input.read_fd, "loads.csv");
  const Runner runner(defaults, library, *format, sink, progress, diagnostics, settings);
  std::vector<CaseOutcome> outcomes;
  CaseRecord record;
  for (int number = 1; reader.next(record); ++number)
    outcomes.push_back(runner.process(number, record));
  return outcomes;
}

// An unstable bullet is said on stderr in the form of a failed case, and computed all the
// same. By Miller's rule a 168 gr, 0.308 in, 1.2 in bullet has 30 x 168 / (64.9^2 x 0.308^3 x
// 3.90 x (1 + 3.90^2)) = 0.65 from a 20 in twist, 2.6 from a 10 in one.
TEST(Runner, AnUnstableBulletIsSaidAndComputed) {
  const auto outcomes = outcomes_of(
      "twist,diameter,length,weight,id\n20,0.308,1.2,168,slow\n10,0.308,1.2,168,fast\n", {});
  ASSERT_EQ(outcomes.size(), 2u);
  const CaseOutcome& slow = outcomes[0];
  EXPECT_EQ(slow.status, CaseOutcome::Status::ok);
  EXPECT_TRUE(slow.err.empty());
  ASSERT_TRUE(slow.report.stability_factor);
  EXPECT_NEAR(*slow.report.stability_factor, 0.649, 0.001);
  EXPECT_EQ(slow.warning.substr(0, 35), "loads.csv:2: case 1: stability fact");
  EXPECT_NE(slow.warning.find(" below 1: the bullet is unstable"), std::string::npos);
  EXPECT_EQ(slow.warning.find('\n'), std::string::npos);
  EXPECT_FALSE(slow.report.rows.empty());
  EXPECT_NE(slow.out.find("\"spin_drift_in\""), std::string::npos);
  EXPECT_NEAR(*outcomes[1].report.stability_factor, 2.596, 0.001);
  EXPECT_TRUE(outcomes[1].warning.empty());
}

// A case with marks whose bullet goes subsonic is noted where the marks put Mach 1, when the
// run asks for notes (stderr is a terminal); without marks, or without notes, it is not.
TEST(Runner, ASubsonicCaseWithMarksIsNotedWhenTheRunAsks) {
  const std::string file = "marks,to,bc\n1,1500,0.2\n,1500,0.2\n";
  const auto noted = outcomes_of(file, {}, true);
  ASSERT_EQ(noted.size(), 2u);
  ASSERT_TRUE(noted[0].report.marks);
  double mach_1 = 0;
  for (const Mark& mark : *noted[0].report.marks)
    if (mark.kind == MarkKind::mach_1) mach_1 = mark.row.range_yd_or_m;
  ASSERT_GT(mach_1, 0);
  char range[32];
  std::snprintf(range, sizeof range, "%.1f", mach_1);
  EXPECT_EQ(noted[0].note, "loads.csv:2: case 1: the bullet goes subsonic (Mach 1) at " +
                               std::string(range) + " yards");
  EXPECT_TRUE(noted[0].warning.empty());
  EXPECT_TRUE(noted[1].note.empty());
  for (const CaseOutcome& quiet : outcomes_of(file, {}, false))
    EXPECT_TRUE(quiet.note.empty());
}

// A value of the command line that needs another option is fine as a default; a case that does
// not give the other one is a bad case, told by its line.
TEST(Runner, ACaseCompletesTheCommandLinesEffects) {
  CaseTexts defaults;
  defaults[Key::latitude] = Cell{"45", {}};
  const auto outcomes = outcomes_of("azimuth,velocity\n90,2800\n,2700\n", defaults);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].status, CaseOutcome::Status::ok);
  EXPECT_TRUE(outcomes[0].report.record.physics.coriolis);
  EXPECT_EQ(outcomes[1].status, CaseOutcome::Status::bad);
  EXPECT_EQ(outcomes[1].err, "loads.csv:3: latitude '45': given without --azimuth");
}

TEST(Runner, UsageMessagesNameTheOptionAndTheCell) {
  EXPECT_EQ(usage_message(UsageError{"velocity", "abc", "not a number", {}}, ""),
            "--velocity 'abc': not a number");
  EXPECT_EQ(usage_message(UsageError{"velocity", "abc", "not a number", {3, 12}}, "loads.csv"),
            "loads.csv:3:12: velocity 'abc': not a number");
  EXPECT_EQ(usage_message(UsageError{"meters", "", "contradicts --yards", {}}, ""),
            "--meters: contradicts --yards");
  EXPECT_EQ(usage_message(UsageError{"", "", "malformed CSV field", {4, 7}}, "x.csv"),
            "x.csv:4:7: malformed CSV field");
  // A quoted cell may span lines; the message stays one line.
  EXPECT_EQ(usage_message(UsageError{"bc", "0.3\n\x01", "not a number", {2, 1}}, "x.csv"),
            "x.csv:2:1: bc '0.3\\n\\x01': not a number");
}

}  // namespace
}  // namespace kv::rangecard
