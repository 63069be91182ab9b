#include "rangecard/runner.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "console/output/fd_output.hpp"

namespace kv::rangecard {

namespace {

constexpr std::size_t BATCH_SIZE = 16;        // cases handed to a worker at once
constexpr std::size_t SEQUENTIAL_BATCH = 32;  // cases computed at once by a run of one job
// Batches in flight per worker: at 4 the window ran dry whenever the writer was delayed at
// every core; 8 holds about 128 cases per worker.
constexpr std::size_t WINDOW_PER_JOB = 8;
constexpr auto POLL = std::chrono::milliseconds(50);

std::string failure_message(const CaseOutcome& outcome, int line, const std::string& file_name) {
  const Error& error = *outcome.report.error;
  return case_place(outcome.report, line, file_name) + "error " + std::to_string(error.number()) +
         " at " + std::to_string(error.place_number()) + ": " + error.detail;
}

}  // namespace

bool Sink::write(const std::string& bytes) {
  if (bytes.empty() || write_fully(fd_, bytes.data(), bytes.size())) return true;
  if (error_ == 0) error_ = errno;
  return false;
}

void StderrDiagnostics::line(const std::string& text) {
  try {
    const std::string whole = "rangecard: " + text + "\n";
    write_fully(2, whole.data(), whole.size());
  } catch (const std::bad_alloc&) {
    // Out of memory: the same line in pieces, with nothing to allocate.
    write_fully(2, "rangecard: ", 11);
    write_fully(2, text.data(), text.size());
    write_fully(2, "\n", 1);
  }
}

CaseOutcome Runner::process(int number, const CaseRecord& record) const {
  if (record.error) return finish_case(number, record, *record.error);
  return finish_case(number, record,
                     compute_texts(number, merge(defaults_, record.texts), library_,
                                   format_.wants_states(), settings_.interrupted));
}

std::vector<CaseOutcome> Runner::process(int first_number,
                                         std::span<const CaseRecord> records) const {
  std::vector<int> numbers;
  std::vector<CaseTexts> texts;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (records[k].error) continue;
    numbers.push_back(first_number + static_cast<int>(k));
    texts.push_back(merge(defaults_, records[k].texts));
  }
  auto computed =
      compute_texts_batch(numbers, texts, library_, format_.wants_states(), settings_.interrupted);
  std::vector<CaseOutcome> outcomes;
  outcomes.reserve(records.size());
  std::size_t next = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const int number = first_number + static_cast<int>(k);
    const CaseRecord& record = records[k];
    outcomes.push_back(record.error ? finish_case(number, record, *record.error)
                                    : finish_case(number, record, std::move(computed[next++])));
  }
  return outcomes;
}

CaseOutcome Runner::finish_case(int number, const CaseRecord& record,
                                std::variant<CaseReport, UsageError> computed) const {
  CaseOutcome outcome;
  outcome.report.number = number;
  if (auto* error = std::get_if<UsageError>(&computed)) {
    // The command line's value is fine alone (it was checked first); this case lacks what it
    // needs with it.
    if (!record.error && error->origin.line == 0 && record.line > 0)
      error->origin = Origin{record.line, 0};
    outcome.status = CaseOutcome::Status::bad;
    outcome.err = usage_message(*error, settings_.file_name);
    return outcome;
  }
  outcome.report = std::move(std::get<CaseReport>(computed));
  // Interrupted inside the case: nothing of it is written (the writer stops at the flag).
  if (outcome.report.result.stopped) return outcome;
  // An unstable bullet tumbles; the numbers are what the rule gives, and the case goes on.
  if (outcome.report.stability_factor && *outcome.report.stability_factor < 1)
    outcome.warning = unstable_message(outcome.report, record.line, settings_.file_name);
  if (settings_.subsonic_notes && outcome.report.shot.marks && outcome.report.subsonic)
    outcome.note = subsonic_message(outcome.report, record.line, settings_.file_name);
  if (!outcome.report.error) {
    try {
      outcome.out = format_.render(outcome.report);
    } catch (const Error& error) {
      outcome.report.error = error;
      outcome.report.rows.clear();
      outcome.report.states.clear();
    }
  }
  if (outcome.report.error) {
    outcome.status = CaseOutcome::Status::failed;
    outcome.err = failure_message(outcome, record.line, settings_.file_name);
    outcome.out = format_.writes_failures() ? format_.render(outcome.report) : std::string();
  }
  return outcome;
}

bool Runner::write(CaseOutcome&& outcome) {
  if (stopped_) return false;
  if (interrupted()) {
    stopped_ = true;
    return false;
  }
  if (outcome.status == CaseOutcome::Status::failed) any_failed_ = true;
  if (outcome.status == CaseOutcome::Status::bad) any_bad_ = true;
  if (!outcome.warning.empty()) tell(outcome.warning);
  if (!outcome.note.empty()) tell(outcome.note);
  if (!outcome.err.empty()) tell(outcome.err);
  const std::string bytes = format_.ordered(std::move(outcome.report), std::move(outcome.out));
  if (!sink_.write(bytes)) {
    write_failed();
    return false;
  }
  ++written_;
  progress_.update(written_);
  return true;
}

void Runner::tell(const std::string& text) {
  progress_.clear();
  diagnostics_.line(text);
}

void Runner::write_failed() {
  output_failed_ = stopped_ = true;
  // A pipe that nobody reads any more: the program ends quietly by SIGPIPE, as a pipeline
  // expects of it.
  if (sink_.error() != EPIPE)
    tell("cannot write to " + sink_.name() + ": " + std::strerror(sink_.error()));
}

void Runner::abort_run(const std::string& why) {
  aborted_ = stopped_ = true;
  tell(why);
}

RunEnd Runner::finish() {
  if (!stopped_ && !interrupted()) {
    try {
      if (!sink_.write(format_.finish())) write_failed();
    } catch (const std::bad_alloc&) {
      abort_run("out of memory");
    }
  }
  progress_.clear();
  RunEnd end;
  end.complete = !stopped_ && !interrupted();
  if (interrupted()) {
    end.status = EXIT_INTERRUPTED;
  } else if (output_failed_ || aborted_) {
    end.status = EXIT_FAILED;
  } else if (any_bad_) {
    end.status = EXIT_USAGE;
  } else if (any_failed_) {
    end.status = EXIT_FAILED;
  }
  return end;
}

RunEnd Runner::run_single() {
  try {
    if (!sink_.write(format_.begin())) {
      write_failed();
    } else {
      // Through the batch, as the cases of a file: one path for every case.
      const CaseRecord record;
      write(std::move(process(1, std::span(&record, 1)).front()));
    }
  } catch (const std::bad_alloc&) {
    abort_run("out of memory");
  }
  return finish();
}

RunEnd Runner::run(CaseReader& reader) {
  reader.source().set_stop(settings_.interrupted);
  try {
    if (!sink_.write(format_.begin())) {
      write_failed();
    } else if (settings_.jobs <= 1) {
      run_sequential(reader);
    } else {
      run_parallel(reader);
    }
  } catch (const std::bad_alloc&) {
    abort_run("out of memory");
  }
  return finish();
}

void Runner::run_sequential(CaseReader& reader) {
  CaseRecord record;
  int number = 0;
  // Cases in batches for the engine, as many as are there to read, up to SEQUENTIAL_BATCH: a
  // case is not held back for input that may come much later.
  std::vector<CaseRecord> records;
  const auto flush = [&] {
    std::vector<CaseOutcome> outcomes = process(number + 1, records);
    number += static_cast<int>(records.size());
    records.clear();
    for (CaseOutcome& outcome : outcomes)
      if (!write(std::move(outcome))) return false;
    return true;
  };
  try {
    while (!stopped_ && reader.next(record)) {
      records.push_back(std::move(record));
      if (records.size() < SEQUENTIAL_BATCH && reader.ready()) continue;
      if (!flush()) break;
    }
    if (!records.empty()) flush();
  } catch (const std::system_error& error) {
    if (!records.empty()) flush();
    tell(error.what());
    any_bad_ = true;
  }
}

// The parallel run: one thread reads the cases into batches, the workers compute them, and this
// thread writes them in input order. The batches in flight are bounded in number and in the
// bytes they hold, so neither many cases nor long tables fill the memory.
struct Runner::Window {
  struct Batch {
    std::size_t index = 0;
    int first_number = 1;
    std::vector<CaseRecord> records;
  };
  struct Done {
    std::vector<CaseOutcome> outcomes;
    std::size_t bytes = 0;
  };

  std::mutex mutex;
  std::condition_variable work_ready, batch_done, space_free;
  std::deque<Batch> queue;
  std::map<std::size_t, Done> done;
  std::size_t dispatched = 0;       // batches handed out
  std::size_t next_to_write = 0;    // the batch the writer waits for
  std::size_t cases_in_flight = 0;  // handed out, not done
  std::size_t bytes_held = 0;       // by the batches done and not written yet
  std::size_t cases_measured = 0;   // of every batch done: for the bytes a case takes
  std::size_t bytes_measured = 0;
  bool started = false;  // every thread there is has been started: the reader may begin
  // Workers from this index on return at once: when the threads ran out, the ones past the cores
  // go again, so that their stacks leave room for the cases.
  std::size_t keep_workers = static_cast<std::size_t>(-1);
  bool reading_done = false;
  bool memory_failed = false;
  std::string read_error;
  std::string failure;  // anything else that stopped a thread
  // Set under the mutex: every thread stops, the reader's wait for input too.
  std::atomic<bool> halt{false};
  std::size_t max_batches = 1;
  std::size_t window_bytes = 0;
  std::vector<std::thread> workers;
  std::thread reader;

  std::size_t bytes_per_case() const {
    return cases_measured == 0 ? 0 : bytes_measured / cases_measured;
  }
  // Room for one more batch: always when nothing is in flight, so that a single case larger
  // than the window still goes through.
  bool room() const {
    if (dispatched == next_to_write) return true;
    return dispatched - next_to_write < max_batches &&
           bytes_held + cases_in_flight * bytes_per_case() < window_bytes;
  }
  // Cases in the next batch: single ones until the size of a case is known, then as many as
  // let every batch of the window fit into its share of the bytes.
  std::size_t batch_cases() const {
    if (cases_measured == 0) return 1;
    const std::size_t share =
        window_bytes / max_batches / std::max<std::size_t>(1, bytes_per_case());
    return std::clamp<std::size_t>(share, 1, BATCH_SIZE);
  }
};

namespace {

// What an outcome holds in memory while it waits to be written.
std::size_t held_bytes(const CaseOutcome& outcome) {
  return outcome.out.capacity() + outcome.err.capacity() + outcome.warning.capacity() +
         outcome.report.rows.capacity() * sizeof(TrajectoryRow) +
         outcome.report.states.capacity() * sizeof(FlightState);
}

}  // namespace

void Runner::run_parallel(CaseReader& reader) {
  Window window;
  window.max_batches = WINDOW_PER_JOB * static_cast<std::size_t>(settings_.jobs);
  window.window_bytes = settings_.window_bytes;
  reader.source().set_stop(&window.halt);
  if (!start_parallel(window, reader)) {
    reader.source().set_stop(settings_.interrupted);
    run_sequential(reader);
    return;
  }
  std::string failure;
  try {
    write_in_order(window);
  } catch (const std::bad_alloc&) {
    const std::lock_guard lock(window.mutex);
    window.memory_failed = true;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  stop_parallel(window);
  reader.source().set_stop(settings_.interrupted);
  if (window.memory_failed) {
    abort_run("out of memory");
  } else if (!failure.empty() || !window.failure.empty()) {
    abort_run(failure.empty() ? window.failure : failure);
  }
  if (!window.read_error.empty()) {
    tell(window.read_error);
    any_bad_ = true;
  }
}

bool Runner::start_parallel(Window& window, CaseReader& reader) {
  const auto wanted = static_cast<std::size_t>(settings_.jobs);
  std::string why;
  const auto attempt = [&](auto&& start) {
    try {
      start();
      return true;
    } catch (const std::system_error& error) {
      why = error.code().message();
    } catch (const std::bad_alloc&) {
      why = "out of memory";
    }
    return false;
  };
  // The reader first, held back until the workers are there: once the address space is taken
  // by the workers' stacks, it could not be started any more.
  attempt([&] {
    window.reader = std::thread([this, &window, &reader] { read_cases(window, reader); });
  });
  if (window.reader.joinable()) {
    while (window.workers.size() < wanted && attempt([&] {
             const std::size_t index = window.workers.size();
             window.workers.emplace_back([this, &window, index] { work(window, index); });
           })) {
    }
  }
  const std::string jobs = "--jobs " + std::to_string(wanted) + ": ";
  if (window.workers.empty()) {
    stop_parallel(window);
    tell(jobs + "no thread could be started (" + why + "); the cases are computed one at a time");
    return false;
  }
  if (window.workers.size() < wanted) {
    // The threads ran out, most likely the address space: more workers than cores compute no
    // faster, and their stacks would leave the cases no memory.
    const std::size_t started = window.workers.size();
    const std::size_t keep =
        std::min(started, std::max<std::size_t>(1, std::thread::hardware_concurrency()));
    {
      const std::lock_guard lock(window.mutex);
      window.keep_workers = keep;
    }
    window.work_ready.notify_all();
    for (std::size_t k = keep; k < started; ++k)
      window.workers[k].join();
    window.workers.resize(keep);
    tell(jobs + "only " + std::to_string(started) + " threads could be started (" + why +
         "); the run goes on with " +
         (keep == started ? std::string("them") : std::to_string(keep) + ", one a core"));
  }
  {
    const std::lock_guard lock(window.mutex);
    window.started = true;
  }
  window.space_free.notify_all();
  return true;
}

void Runner::stop_parallel(Window& window) {
  {
    const std::lock_guard lock(window.mutex);
    window.halt.store(true);
  }
  window.work_ready.notify_all();
  window.space_free.notify_all();
  window.batch_done.notify_all();
  if (window.reader.joinable()) window.reader.join();
  for (std::thread& worker : window.workers)
    worker.join();
  window.workers.clear();
}

void Runner::read_cases(Window& window, CaseReader& reader) {
  Window::Batch batch;
  std::size_t batch_cases = 1;
  int number = 0;
  const auto dispatch = [&] {
    if (batch.records.empty()) return true;
    std::unique_lock lock(window.mutex);
    window.space_free.wait(lock, [&] { return window.halt.load() || window.room(); });
    if (window.halt.load()) return false;
    batch.index = window.dispatched++;
    window.cases_in_flight += batch.records.size();
    window.queue.push_back(std::move(batch));
    batch_cases = window.batch_cases();
    lock.unlock();
    window.work_ready.notify_one();
    batch = Window::Batch{0, number + 1, {}};
    return true;
  };
  {
    std::unique_lock lock(window.mutex);
    window.space_free.wait(lock, [&] { return window.started || window.halt.load(); });
  }
  try {
    try {
      CaseRecord record;
      while (!window.halt.load() && !interrupted() && reader.next(record)) {
        ++number;
        batch.records.push_back(std::move(record));
        // A part batch goes out at once when the next case is not there yet: results must not
        // wait for input that may come much later.
        if (batch.records.size() >= batch_cases || !reader.ready()) {
          if (!dispatch()) break;
        }
      }
      dispatch();
    } catch (const std::system_error& error) {
      dispatch();
      const std::lock_guard lock(window.mutex);
      window.read_error = error.what();
    }
  } catch (const std::bad_alloc&) {
    const std::lock_guard lock(window.mutex);
    window.memory_failed = true;
    window.halt.store(true);
  }
  {
    const std::lock_guard lock(window.mutex);
    window.reading_done = true;
  }
  window.work_ready.notify_all();
  window.batch_done.notify_all();
}

void Runner::work(Window& window, std::size_t index) {
  try {
    for (;;) {
      Window::Batch batch;
      {
        std::unique_lock lock(window.mutex);
        window.work_ready.wait(lock, [&] {
          return window.halt.load() || index >= window.keep_workers || !window.queue.empty() ||
                 window.reading_done;
        });
        if (window.halt.load() || index >= window.keep_workers || window.queue.empty()) return;
        batch = std::move(window.queue.front());
        window.queue.pop_front();
      }
      Window::Done result;
      // The writer has stopped: the batch would never be written.
      if (window.halt.load()) return;
      result.outcomes = process(batch.first_number, batch.records);
      for (const CaseOutcome& outcome : result.outcomes)
        result.bytes += held_bytes(outcome);
      {
        const std::lock_guard lock(window.mutex);
        window.cases_in_flight -= batch.records.size();
        window.cases_measured += batch.records.size();
        window.bytes_measured += result.bytes;
        window.bytes_held += result.bytes;
        window.done.emplace(batch.index, std::move(result));
      }
      window.batch_done.notify_one();
      window.space_free.notify_one();
    }
  } catch (const std::bad_alloc&) {
    const std::lock_guard lock(window.mutex);
    window.memory_failed = true;
    window.halt.store(true);
  } catch (const std::exception& error) {
    const std::lock_guard lock(window.mutex);
    if (window.failure.empty()) window.failure = error.what();
    window.halt.store(true);
  }
  window.batch_done.notify_all();
  window.space_free.notify_all();
}

void Runner::write_in_order(Window& window) {
  for (;;) {
    Window::Done batch;
    {
      std::unique_lock lock(window.mutex);
      window.batch_done.wait_for(lock, POLL, [&] {
        return window.halt.load() || window.done.count(window.next_to_write) > 0 ||
               (window.reading_done && window.next_to_write == window.dispatched) || interrupted();
      });
      if (window.halt.load() || interrupted()) return;
      const auto found = window.done.find(window.next_to_write);
      if (found == window.done.end()) {
        if (window.reading_done && window.next_to_write == window.dispatched) return;
        continue;
      }
      batch = std::move(found->second);
      window.done.erase(found);
      window.bytes_held -= batch.bytes;
      ++window.next_to_write;
    }
    window.space_free.notify_one();
    for (CaseOutcome& outcome : batch.outcomes) {
      if (!write(std::move(outcome))) return;
    }
  }
}

}  // namespace kv::rangecard
