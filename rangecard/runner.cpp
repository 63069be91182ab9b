#include "rangecard/runner.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "console/output/fd_output.hpp"

namespace kv::rangecard {

namespace {

constexpr std::size_t BATCH_SIZE = 16;     // cases handed to a worker at once
constexpr std::size_t WINDOW_PER_JOB = 4;  // batches in flight per worker
constexpr auto POLL = std::chrono::milliseconds(50);

// Where a case of a cases file is, in front of what is said about it.
std::string case_place(const CaseReport& report, int line, const std::string& file_name) {
  if (line == 0) return {};
  return file_name + ":" + std::to_string(line) + ": case " + std::to_string(report.number) + ": ";
}

std::string failure_message(const CaseOutcome& outcome, int line, const std::string& file_name) {
  const Error& error = *outcome.report.error;
  return case_place(outcome.report, line, file_name) + "error " + std::to_string(error.number()) +
         " at " + std::to_string(error.place_number()) + ": " + error.detail;
}

std::string unstable_message(const CaseReport& report, int line, const std::string& file_name) {
  std::array<char, 32> factor;
  const auto [end, ec] =
      std::to_chars(factor.data(), factor.data() + factor.size(), *report.stability_factor);
  (void)ec;  // 32 characters hold every double
  return case_place(report, line, file_name) + "stability factor " +
         std::string(factor.data(), end) + " below 1: the bullet is unstable";
}

// The value as one line: control characters escaped (a quoted CSV cell may hold line ends).
std::string one_line(const std::string& value) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (char c : value) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (code < 32 || code == 127) {
      text += "\\x";
      text += HEX[code >> 4];
      text += HEX[code & 15];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

bool Sink::write(const std::string& bytes) {
  return bytes.empty() || write_fully(fd_, bytes.data(), bytes.size());
}

std::string usage_message(const UsageError& error, const std::string& file_name) {
  std::string text;
  if (error.origin.line > 0) {
    text = file_name + ":" + std::to_string(error.origin.line) + ":";
    if (error.origin.column > 0) text += std::to_string(error.origin.column) + ":";
    text += " ";
  }
  if (!error.option.empty()) {
    if (error.origin.line == 0) text += "--";
    text += error.option;
    // A flag on the command line has no value to show.
    const std::optional<Key> key = key_named(error.option);
    if (error.origin.line > 0 || !key || !spec_of(*key).flag) text += " '" + error.value + "'";
    text += ": ";
  }
  text += error.reason;
  // Every part may hold outside text (a file name, a JSON key, a value): one line whatever.
  return one_line(text);
}

CaseOutcome Runner::process(int number, const CaseRecord& record) const {
  CaseOutcome outcome;
  outcome.report.number = number;
  const auto bad = [&](const UsageError& error) {
    outcome.status = CaseOutcome::Status::bad;
    outcome.err = usage_message(error, settings_.file_name);
    return std::move(outcome);
  };
  if (record.error) return bad(*record.error);
  const CaseTexts texts = merge(defaults_, record.texts);
  auto resolved = resolve(texts);
  if (auto* error = std::get_if<UsageError>(&resolved)) {
    // The command line's value is fine alone (it was checked first); this case lacks what it
    // needs with it.
    if (error->origin.line == 0 && record.line > 0) error->origin = Origin{record.line, 0};
    return bad(*error);
  }
  const ResolvedCase& resolved_case = std::get<ResolvedCase>(resolved);
  auto table = library_.get(resolved_case.drag());
  if (auto* why = std::get_if<std::string>(&table)) {
    const Key key = resolved_case.drag().is_file ? Key::drag_file : Key::drag;
    const Origin origin = texts[key] ? texts[key]->origin : Origin{};
    return bad(UsageError{std::string(spec_of(key).name), resolved_case.drag().name, *why, origin});
  }
  const DragTable& drag_table = *std::get<const DragTable*>(table);
  if (auto error = check_with_table(resolved_case, texts, drag_table)) {
    if (error->origin.line == 0 && record.line > 0) error->origin = Origin{record.line, 0};
    return bad(*error);
  }
  outcome.report = compute_case(number, resolved_case, drag_table, format_.wants_states());
  // An unstable bullet tumbles; the numbers are what the rule gives, and the case goes on.
  if (outcome.report.stability_factor && *outcome.report.stability_factor < 1)
    outcome.warning = unstable_message(outcome.report, record.line, settings_.file_name);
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
  if (!outcome.warning.empty()) {
    progress_.clear();
    outcome.warning = "rangecard: " + outcome.warning + "\n";
    write_fully(2, outcome.warning.data(), outcome.warning.size());
  }
  if (!outcome.err.empty()) {
    progress_.clear();
    outcome.err = "rangecard: " + outcome.err + "\n";
    write_fully(2, outcome.err.data(), outcome.err.size());
  }
  std::string bytes = format_.ordered(std::move(outcome.report), std::move(outcome.out));
  if (!sink_.write(bytes)) {
    const std::string message =
        std::string("rangecard: cannot write the output: ") + std::strerror(errno) + "\n";
    progress_.clear();
    write_fully(2, message.data(), message.size());
    output_failed_ = true;
    stopped_ = true;
    return false;
  }
  ++written_;
  progress_.update(written_);
  return true;
}

int Runner::finish() {
  if (!stopped_ && !interrupted() && !sink_.write(format_.finish())) output_failed_ = true;
  progress_.clear();
  if (interrupted()) return EXIT_INTERRUPTED;
  if (output_failed_) return EXIT_FAILED;
  if (any_bad_) return EXIT_USAGE;
  if (any_failed_) return EXIT_FAILED;
  return EXIT_OK;
}

int Runner::run_single() {
  if (!sink_.write(format_.begin())) output_failed_ = true;
  if (!output_failed_) write(process(1, CaseRecord{}));
  return finish();
}

int Runner::run(CaseReader& reader) {
  reader.source().set_stop(settings_.interrupted);
  if (!sink_.write(format_.begin())) {
    output_failed_ = true;
    return finish();
  }
  return settings_.jobs <= 1 ? run_sequential(reader) : run_parallel(reader);
}

int Runner::run_sequential(CaseReader& reader) {
  CaseRecord record;
  int number = 0;
  try {
    while (!stopped_ && reader.next(record)) {
      if (!write(process(++number, record))) break;
    }
  } catch (const std::system_error& error) {
    const std::string message = std::string("rangecard: ") + error.what() + "\n";
    progress_.clear();
    write_fully(2, message.data(), message.size());
    any_bad_ = true;
  }
  return finish();
}

int Runner::run_parallel(CaseReader& reader) {
  struct Batch {
    std::size_t index;
    int first_number;
    std::vector<CaseRecord> records;
  };
  std::mutex mutex;
  std::condition_variable work_ready, batch_done, space_free;
  std::deque<Batch> queue;
  std::map<std::size_t, std::vector<CaseOutcome>> done;
  std::size_t dispatched = 0;
  std::size_t next_to_write = 0;
  bool reading_done = false;
  bool stop = false;
  std::string read_error;
  const std::size_t window = WINDOW_PER_JOB * static_cast<std::size_t>(settings_.jobs);

  // Only the reading thread takes SIGINT, so the signal interrupts a read that waits for input.
  sigset_t interrupt_set;
  sigemptyset(&interrupt_set);
  sigaddset(&interrupt_set, SIGINT);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &interrupt_set, &previous);

  std::vector<std::thread> workers;
  for (int k = 0; k < settings_.jobs; ++k) {
    workers.emplace_back([&] {
      for (;;) {
        Batch batch;
        {
          std::unique_lock lock(mutex);
          work_ready.wait(lock, [&] { return stop || !queue.empty() || reading_done; });
          if (stop || queue.empty()) return;
          batch = std::move(queue.front());
          queue.pop_front();
        }
        std::vector<CaseOutcome> outcomes;
        outcomes.reserve(batch.records.size());
        int number = batch.first_number;
        for (const CaseRecord& record : batch.records)
          outcomes.push_back(process(number++, record));
        {
          const std::lock_guard lock(mutex);
          done.emplace(batch.index, std::move(outcomes));
        }
        batch_done.notify_one();
      }
    });
  }

  std::thread reading([&] {
    pthread_sigmask(SIG_UNBLOCK, &interrupt_set, nullptr);
    Batch batch{0, 1, {}};
    int number = 0;
    const auto dispatch = [&] {
      if (batch.records.empty()) return true;
      std::unique_lock lock(mutex);
      space_free.wait(lock, [&] { return stop || dispatched - next_to_write < window; });
      if (stop) return false;
      batch.index = dispatched++;
      queue.push_back(std::move(batch));
      lock.unlock();
      work_ready.notify_one();
      batch = Batch{0, number + 1, {}};
      return true;
    };
    try {
      CaseRecord record;
      while (!interrupted() && reader.next(record)) {
        ++number;
        batch.records.push_back(std::move(record));
        // A part batch goes out at once when the next case is not there yet: results must not
        // wait for input that may come much later.
        if (batch.records.size() >= BATCH_SIZE || !reader.ready()) {
          if (!dispatch()) break;
        }
      }
      dispatch();
    } catch (const std::system_error& error) {
      dispatch();
      const std::lock_guard lock(mutex);
      read_error = error.what();
    }
    {
      const std::lock_guard lock(mutex);
      reading_done = true;
    }
    work_ready.notify_all();
    batch_done.notify_all();
  });

  bool signal_here = false;
  for (;;) {
    std::vector<CaseOutcome> outcomes;
    {
      std::unique_lock lock(mutex);
      batch_done.wait_for(lock, POLL, [&] {
        return done.count(next_to_write) > 0 || (reading_done && next_to_write == dispatched) ||
               interrupted();
      });
      // Once the reading thread has ended, this thread takes SIGINT: it must not stay pending.
      if (reading_done && !signal_here) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        signal_here = true;
      }
      if (interrupted()) break;
      const auto found = done.find(next_to_write);
      if (found == done.end()) {
        if (reading_done && next_to_write == dispatched) break;
        continue;
      }
      outcomes = std::move(found->second);
      done.erase(found);
      ++next_to_write;
    }
    space_free.notify_one();
    bool go_on = true;
    for (CaseOutcome& outcome : outcomes) {
      if (!write(std::move(outcome))) {
        go_on = false;
        break;
      }
    }
    if (!go_on) break;
  }

  if (interrupted() || stopped_) {
    // The reading thread may wait for input for ever; everything written is whole already.
    progress_.clear();
    std::_Exit(interrupted() ? EXIT_INTERRUPTED : EXIT_FAILED);
  }
  {
    const std::lock_guard lock(mutex);
    stop = true;
  }
  work_ready.notify_all();
  space_free.notify_all();
  reading.join();
  for (std::thread& worker : workers)
    worker.join();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!read_error.empty()) {
    const std::string message = "rangecard: " + read_error + "\n";
    progress_.clear();
    write_fully(2, message.data(), message.size());
    any_bad_ = true;
  }
  return finish();
}

}  // namespace kv::rangecard
