#pragma once
// The run: every case resolved, computed and rendered, on worker threads when there are more
// jobs than one, and written in input order through a bounded window, so memory stays bounded
// however many cases there are and results stream out while cases are still being read.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "rangecard/case_file.hpp"
#include "rangecard/case_options.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/formats.hpp"
#include "rangecard/progress.hpp"

namespace kv::rangecard {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;         // a case failed in its computation
inline constexpr int EXIT_USAGE = 2;          // a usage error (in a cases file: a bad case)
inline constexpr int EXIT_INTERRUPTED = 130;  // Ctrl-C, as a shell shows SIGINT

// Where the output goes: every piece is written whole with one checked write.
class Sink {
 public:
  explicit Sink(int fd) : fd_(fd) {}
  // False when the write failed (errno set).
  bool write(const std::string& bytes);

 private:
  int fd_;
};

// What one case leaves for the writer, in input order.
struct CaseOutcome {
  enum class Status { ok, failed, bad };
  Status status = Status::ok;
  std::string out;      // its bytes on stdout (rendered; `ordered` still to see them)
  std::string err;      // one line for stderr, without the line end; empty: none
  std::string warning;  // the same, about a case computed all the same
  CaseReport report;
};

struct RunSettings {
  int jobs = 1;
  std::string file_name;                           // of the cases file, for messages
  const std::atomic<bool>* interrupted = nullptr;  // set by the SIGINT handler
};

// The usage-error line of a fault, without "rangecard: " and the line end: the option and
// its value, and for a cell of a cases file the file, line and column in front (the line
// alone for a case of the file that lacks an option the command line's value needs).
std::string usage_message(const UsageError& error, const std::string& file_name);

class Runner {
 public:
  Runner(const CaseTexts& defaults, DragLibrary& library, OutputFormat& format, Sink& sink,
         Progress& progress, RunSettings settings)
      : defaults_(defaults),
        library_(library),
        format_(format),
        sink_(sink),
        progress_(progress),
        settings_(std::move(settings)) {}

  // One case: resolved, computed and rendered. Thread-safe.
  CaseOutcome process(int number, const CaseRecord& record) const;

  // Every case of `reader`, then the format's end. Returns the exit status.
  int run(CaseReader& reader);
  // The one case of the command line.
  int run_single();

 private:
  // Writes one outcome in order; false when the run must stop (interrupted, output failed).
  bool write(CaseOutcome&& outcome);
  int finish();
  int run_sequential(CaseReader& reader);
  int run_parallel(CaseReader& reader);
  bool interrupted() const {
    return settings_.interrupted != nullptr && settings_.interrupted->load();
  }

  const CaseTexts& defaults_;
  DragLibrary& library_;
  OutputFormat& format_;
  Sink& sink_;
  Progress& progress_;
  RunSettings settings_;
  std::size_t written_ = 0;
  bool any_failed_ = false;
  bool any_bad_ = false;
  bool output_failed_ = false;
  bool stopped_ = false;  // interrupted: nothing more is written
};

}  // namespace kv::rangecard
