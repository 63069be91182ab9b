#pragma once
// The run: every case resolved, computed and rendered, on worker threads when there are more
// jobs than one, and written in input order through a bounded window, so memory stays bounded
// however many cases there are and results stream out while cases are still being read.

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "rangecard/case_file.hpp"
#include "rangecard/case_options.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/formats.hpp"
#include "rangecard/messages.hpp"
#include "rangecard/progress.hpp"

namespace kv::rangecard {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;         // a case failed in its computation
inline constexpr int EXIT_USAGE = 2;          // a usage error (in a cases file: a bad case)
inline constexpr int EXIT_INTERRUPTED = 130;  // Ctrl-C, as a shell shows SIGINT

// Where the output goes: every piece is written whole with one checked write.
class Sink {
 public:
  // `name`: the output in messages ("standard output", "'tables.csv'").
  Sink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  // False when the write failed; error() says why then.
  bool write(const std::string& bytes);
  const std::string& name() const { return name_; }
  // The errno of the first failed write; 0 while every write went through.
  int error() const { return error_; }

 private:
  int fd_;
  std::string name_;
  int error_ = 0;
};

// Where the runner's lines for the user go: each whole, without "rangecard: " and the line end.
class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  virtual void line(const std::string& text) = 0;
};

// Diagnostics on standard error, as "rangecard: TEXT".
class StderrDiagnostics : public Diagnostics {
 public:
  void line(const std::string& text) override;
};

// What one case leaves for the writer, in input order.
struct CaseOutcome {
  enum class Status { ok, failed, bad };
  Status status = Status::ok;
  std::string out;      // its bytes on stdout (rendered; `ordered` still to see them)
  std::string err;      // one line for stderr, without the line end; empty: none
  std::string warning;  // the same, about a case computed all the same
  std::string note;     // the same, that a case with marks goes subsonic
  CaseReport report;
};

struct RunSettings {
  int jobs = 1;
  std::string file_name;                           // of the cases file, for messages
  const std::atomic<bool>* interrupted = nullptr;  // set by the SIGINT handler
  bool subsonic_notes = false;  // a line for each case with marks that goes subsonic
  // The most rendered output held at once for writing in order, over all the jobs: the window
  // of cases in flight shrinks to fit it, so long tables do not fill the memory.
  std::size_t window_bytes = std::size_t{64} << 20;
};

// How a run ended.
struct RunEnd {
  int status = EXIT_OK;
  // Every case was read and its outcome written: not interrupted, no write failed, the memory
  // did not run out. Only such an output is put in place of an --output file.
  bool complete = false;
};

class Runner {
 public:
  Runner(const CaseTexts& defaults, DragLibrary& library, OutputFormat& format, Sink& sink,
         Progress& progress, Diagnostics& diagnostics, RunSettings settings)
      : defaults_(defaults),
        library_(library),
        format_(format),
        sink_(sink),
        progress_(progress),
        diagnostics_(diagnostics),
        settings_(std::move(settings)) {}

  // One case: resolved, computed and rendered. Thread-safe.
  CaseOutcome process(int number, const CaseRecord& record) const;
  // Cases numbered from first_number on, the engine computing them together. Thread-safe.
  std::vector<CaseOutcome> process(int first_number, std::span<const CaseRecord> records) const;

  // Every case of `reader`, then the format's end. Ends the process in no case: every thread
  // it started is joined when it returns, also when interrupted (the flag of the settings) or
  // when a write or an allocation failed. What went wrong is said through the diagnostics.
  RunEnd run(CaseReader& reader);
  // The one case of the command line.
  RunEnd run_single();

 private:
  struct Window;  // what the reader, the workers and the writer of a parallel run share

  // The outcome of a case from what computing it gave.
  CaseOutcome finish_case(int number, const CaseRecord& record,
                          std::variant<CaseReport, UsageError> computed) const;

  // Writes one outcome in order; false when the run must stop (interrupted, output failed).
  bool write(CaseOutcome&& outcome);
  void tell(const std::string& text);
  void write_failed();
  // Ends the run early, with status 1: the memory ran out, or a thread failed otherwise.
  void abort_run(const std::string& why);
  RunEnd finish();
  void run_sequential(CaseReader& reader);
  void run_parallel(CaseReader& reader);
  // Starts the reader and as many workers as it can, up to the jobs; false when no worker
  // could be started (nothing was read then, and every thread started is joined).
  bool start_parallel(Window& window, CaseReader& reader);
  // The reading thread: cases into batches, as the window has room for them.
  void read_cases(Window& window, CaseReader& reader);
  // A worker: batches computed and rendered, until the input ends or the run stops.
  void work(Window& window, std::size_t index);
  // This thread: the batches written in input order, until all are or the run stops.
  void write_in_order(Window& window);
  // Stops every thread of the window and joins them.
  void stop_parallel(Window& window);
  bool interrupted() const {
    return settings_.interrupted != nullptr && settings_.interrupted->load();
  }

  const CaseTexts& defaults_;
  DragLibrary& library_;
  OutputFormat& format_;
  Sink& sink_;
  Progress& progress_;
  Diagnostics& diagnostics_;
  RunSettings settings_;
  std::size_t written_ = 0;
  bool any_failed_ = false;
  bool any_bad_ = false;
  bool output_failed_ = false;
  bool stopped_ = false;  // interrupted, a write or an allocation failed: nothing more is written
  bool aborted_ = false;
};

}  // namespace kv::rangecard
