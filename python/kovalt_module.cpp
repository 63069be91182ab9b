// kovalt._kovalt: rangecard's case layer for Python. A Python value becomes the text rangecard
// reads, so that a case is the same case as on its command line, checked by the same code with
// the same words; cases are computed with the GIL released, a batch on threads of its own.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/units.hpp"
#include "rangecard/columns.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/field.hpp"
#include "rangecard/formats.hpp"
#include "rangecard/row_values.hpp"

namespace py = pybind11;
namespace rc = kv::rangecard;

namespace {

// ---- Options and values ------------------------------------------------------------------------

std::string snake_case(std::string_view name) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '-', '_');
  return text;
}

// Every case option by its Python name: rangecard's name in snake case.
const std::unordered_map<std::string, rc::Key>& option_keys() {
  static const std::unordered_map<std::string, rc::Key> keys = [] {
    std::unordered_map<std::string, rc::Key> map;
    for (const rc::KeySpec& entry : rc::key_specs())
      map.emplace(snake_case(entry.name), entry.key);
    return map;
  }();
  return keys;
}

// The texts a case gives, in the order given: only those, so that a batch holds little.
using Cells = std::vector<std::pair<rc::Key, std::string>>;

rc::CaseTexts texts_of(const Cells& cells) {
  rc::CaseTexts texts;
  for (const auto& [key, text] : cells)
    texts[key] = rc::Cell{text, {}};
  return texts;
}

// The shortest text that reads back to the double: Python's repr.
std::string repr_of(double value) {
  char* text = PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (text == nullptr) throw py::error_already_set();
  std::string out(text);
  PyMem_Free(text);
  return out;
}

std::string utf8_of(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) throw py::error_already_set();
  return std::string(data, static_cast<std::size_t>(size));
}

// The text rangecard reads for a Python value, as a JSON cases file gives it: a text as it is,
// a bool as true or false, an integer in decimal, any other real number as the repr of its
// float. None: the option's default.
std::optional<std::string> text_of(const std::string& option, py::handle value) {
  PyObject* object = value.ptr();
  if (object == Py_None) return std::nullopt;
  if (PyBool_Check(object)) return std::string(object == Py_True ? "true" : "false");
  if (PyUnicode_Check(object)) return utf8_of(object);
  if (PyFloat_Check(object)) return repr_of(PyFloat_AS_DOUBLE(object));
  if (PyLong_Check(object) || PyIndex_Check(object)) {
    const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(object));
    if (!whole) throw py::error_already_set();
    return utf8_of(py::str(whole).ptr());
  }
  const PyNumberMethods* number = Py_TYPE(object)->tp_as_number;
  if (number != nullptr && number->nb_float != nullptr) {
    const double real = PyFloat_AsDouble(object);
    if (real == -1 && PyErr_Occurred()) throw py::error_already_set();
    return repr_of(real);
  }
  throw py::type_error(option + ": a number or a text, not " + Py_TYPE(object)->tp_name);
}

// The cells of a mapping of options. A name that is no option is a TypeError, as an unknown
// keyword is; `field_only` takes the field conditions alone, with `temperature` for the field
// temperature.
Cells cells_of(py::handle mapping, const std::string& what, bool field_only = false) {
  if (!PyDict_Check(mapping.ptr()))
    throw py::type_error(what + ": a dict of options, not " + Py_TYPE(mapping.ptr())->tp_name);
  Cells cells;
  PyObject* name = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(mapping.ptr(), &position, &name, &value)) {
    if (!PyUnicode_Check(name)) throw py::type_error(what + ": option names are texts");
    const std::string option = utf8_of(name);
    const auto found = option_keys().find(option);
    std::optional<rc::Key> key;
    if (found != option_keys().end()) key = found->second;
    if (field_only) {
      if (option == "temperature") key = rc::Key::field_temperature;
      if (key && !rc::is_field_key(*key)) key.reset();
    }
    if (!key) throw py::type_error(what + " got an unexpected keyword argument '" + option + "'");
    std::optional<std::string> text = text_of(option, value);
    if (!text) continue;
    if (std::any_of(cells.begin(), cells.end(),
                    [&](const auto& cell) { return cell.first == *key; }))
      throw py::type_error(what + ": temperature and field_temperature are one condition");
    cells.emplace_back(*key, std::move(*text));
  }
  return cells;
}

// ---- Errors ------------------------------------------------------------------------------------

py::object package_attr(const char* name) {
  return py::module_::import("kovalt").attr(name);
}

// kovalt.OptionError of a usage error, and kovalt.Error of a failure; `number` is the case's
// place in a batch (0: a single case).
py::object option_error(const rc::UsageError& error, int number) {
  // A flag's yes or no is not shown, as rangecard shows none for a flag of its command line.
  const std::optional<rc::Key> key = rc::key_named(error.option);
  const bool yes_or_no = error.value == "true" || error.value == "false";
  const py::object value =
      key && rc::spec_of(*key).flag && yes_or_no ? py::none() : py::object(py::str(error.value));
  return package_attr("OptionError")(snake_case(error.option), value, error.reason,
                                     number > 0 ? py::object(py::int_(number)) : py::none());
}

py::object engine_error(const kv::Error& error, int number) {
  return package_attr("Error")(error.number(), error.place_number(), error.detail,
                               number > 0 ? py::object(py::int_(number)) : py::none());
}

[[noreturn]] void raise_object(const py::object& error) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// ---- Drag tables -------------------------------------------------------------------------------

// The drag tables of the process, each read once, as rangecard reads them once per run. They are
// searched as rangecard searches them: the working folder, KOVALT_TABLES, then the tables in
// the package; a change of the working folder or of KOVALT_TABLES starts a new library, and
// reload() forgets every table read. Used with the GIL held.
class Tables {
 public:
  std::shared_ptr<rc::DragLibrary> library() {
    std::error_code error;
    std::string cwd = std::filesystem::current_path(error).string();
    const char* env = std::getenv("KOVALT_TABLES");
    std::optional<std::string> dirs;
    if (env != nullptr) dirs = env;
    if (!library_ || cwd != cwd_ || dirs != dirs_) {
      library_ = std::make_shared<rc::DragLibrary>(kv::drag_search_path(env, shipped_));
      cwd_ = std::move(cwd);
      dirs_ = std::move(dirs);
    }
    return library_;
  }
  std::vector<std::filesystem::path> search() const {
    return kv::drag_search_path(std::getenv("KOVALT_TABLES"), shipped_);
  }
  void reload() { library_.reset(); }
  void set_shipped(std::filesystem::path dir) {
    shipped_ = std::move(dir);
    library_.reset();
  }

 private:
  std::filesystem::path shipped_;
  std::shared_ptr<rc::DragLibrary> library_;
  std::string cwd_;
  std::optional<std::string> dirs_;
};

Tables& tables() {
  static Tables* all = new Tables;  // never destroyed: it may outlive the interpreter
  return *all;
}

// ---- One computed case -------------------------------------------------------------------------

// A structured dtype of doubles, made once for each list of names. Never destroyed: Python
// objects must not be released after the interpreter.
py::dtype double_record(const std::vector<std::string>& names) {
  static auto* made = new std::map<std::vector<std::string>, py::dtype>;
  auto found = made->find(names);
  if (found != made->end()) return found->second;
  py::list fields;
  for (const std::string& name : names)
    fields.append(py::make_tuple(name, "<f8"));
  return made->emplace(names, py::dtype::from_args(fields)).first->second;
}

// A case as Python holds it: its report, and what it was computed from, for its pictures
// (which need every state, and so compute it again) and for its drag table (the library keeps
// it alive).
struct Case {
  rc::CaseReport report;
  std::shared_ptr<const rc::CaseTexts> defaults;
  Cells cells;
  std::shared_ptr<rc::DragLibrary> library;
  py::object rows;  // made on first use

  rc::CaseTexts texts() const {
    const rc::CaseTexts own = texts_of(cells);
    return defaults ? rc::merge(*defaults, own) : own;
  }
};

py::array rows_of(Case& c) {
  if (c.rows) return c.rows;
  const rc::RowValues set = rc::RowValues::of(c.report);
  const std::vector<std::string> names = set.names();
  py::array rows(double_record(names),
                 std::vector<py::ssize_t>{static_cast<py::ssize_t>(c.report.rows.size())});
  double* out = static_cast<double*>(rows.mutable_data());
  for (const kv::TrajectoryRow& row : c.report.rows)
    out = set.fill(out, c.report, row);
  c.rows = rows;
  return rows;
}

py::array trials_of(const Case& c) {
  const auto trials = c.report.result.recorded_trials();
  py::array out(double_record({"elevation_moa", "height_ft"}),
                std::vector<py::ssize_t>{static_cast<py::ssize_t>(trials.size())});
  double* data = static_cast<double*>(out.mutable_data());
  for (const kv::MatchTrial& trial : trials) {
    *data++ = trial.elevation_moa;
    *data++ = trial.height_ft;
  }
  return out;
}

// The report again with every state of the final run, for a picture.
rc::CaseReport with_states(const Case& c) {
  const rc::CaseTexts texts = c.texts();
  std::variant<rc::CaseReport, rc::UsageError> computed;
  {
    py::gil_scoped_release release;
    computed = rc::compute_texts(c.report.number, texts, *c.library, true);
  }
  // The same texts were fine before, and the same computation gives the same outcome.
  return std::get<rc::CaseReport>(std::move(computed));
}

rc::ChartSize chart_size(int width, int height) {
  const auto within = [](int v, int low) { return v >= low && v <= rc::MAX_CHART_SIDE; };
  if (!within(width, rc::MIN_CHART_SIZE.width) || !within(height, rc::MIN_CHART_SIZE.height)) {
    throw py::value_error(
        "size " + std::to_string(width) + "x" + std::to_string(height) +
        ": not WIDTHxHEIGHT in whole pixels from " + std::to_string(rc::MIN_CHART_SIZE.width) +
        "x" + std::to_string(rc::MIN_CHART_SIZE.height) + " to " +
        std::to_string(rc::MAX_CHART_SIDE) + "x" + std::to_string(rc::MAX_CHART_SIDE));
  }
  return {width, height};
}

// The cases in one of rangecard's formats, as one run of rangecard writes them.
std::string render(const std::vector<Case*>& cases, std::string_view format_name,
                   rc::FormatSettings settings) {
  const std::unique_ptr<rc::OutputFormat> format = (*rc::find_format(format_name))(settings);
  std::string out = format->begin();
  for (Case* c : cases) {
    const bool failed = c->report.error.has_value();
    rc::CaseReport report = format->wants_states() && !failed ? with_states(*c) : c->report;
    std::string text = format->render(report);
    out += format->ordered(std::move(report), std::move(text));
  }
  out += format->finish();
  return out;
}

std::string render_one(Case& c, std::string_view format_name, rc::FormatSettings settings) {
  // The columns the case has, as a run of rangecard with its options writes them.
  const rc::CaseReport& report = c.report;
  settings.csv_unit = report.record.physics.unit;
  settings.energy_columns = report.weight_gr.has_value();
  settings.horizontal_column = report.effects.look_angle;
  settings.spin_drift_column = report.record.physics.spin.twist_in != 0;
  settings.lead_columns = report.shot.target_speed_mph.has_value();
  return render({&c}, format_name, settings);
}

// A member of the case's object in rangecard's JSON, or None where it has none: the findings
// are given as JSON gives them, so that the two cannot differ.
py::object json_member(Case& c, const char* key) {
  const bool asked = (key == std::string_view("marks") && c.report.shot.marks && c.report.marks) ||
                     (key == std::string_view("point_blank") && c.report.point_blank) ||
                     (key == std::string_view("danger_space") && c.report.danger);
  if (!asked) return py::none();
  const py::object parsed = py::module_::import("json").attr("loads")(render_one(c, "json", {}));
  const py::dict object = parsed.attr("__getitem__")(0);
  if (!object.contains(key)) return py::none();
  return py::object(object[key]);
}

// ---- One case ----------------------------------------------------------------------------------

Case computed_case(rc::CaseReport&& report, Cells&& cells,
                   std::shared_ptr<const rc::CaseTexts> defaults,
                   std::shared_ptr<rc::DragLibrary> library) {
  Case c;
  c.report = std::move(report);
  c.cells = std::move(cells);
  c.defaults = std::move(defaults);
  c.library = std::move(library);
  return c;
}

Case trajectory(py::dict options) {
  Cells cells = cells_of(options, "trajectory()");
  const rc::CaseTexts texts = texts_of(cells);
  std::shared_ptr<rc::DragLibrary> library = tables().library();
  std::variant<rc::CaseReport, rc::UsageError> computed;
  {
    py::gil_scoped_release release;
    computed = rc::compute_texts(1, texts, *library, false);
  }
  if (const auto* bad = std::get_if<rc::UsageError>(&computed)) raise_object(option_error(*bad, 0));
  if (const auto& error = std::get<rc::CaseReport>(computed).error) throw *error;
  return computed_case(std::get<rc::CaseReport>(std::move(computed)), std::move(cells), nullptr,
                       std::move(library));
}

// The seconds one case takes in C++ alone, from the same texts, over `repeat` runs: what the
// binding adds to it is the rest of a kovalt.trajectory call (bench/python_bench.py).
double seconds_per_case(py::dict options, int repeat) {
  const rc::CaseTexts texts = texts_of(cells_of(options, "seconds_per_case()"));
  std::shared_ptr<rc::DragLibrary> library = tables().library();
  py::gil_scoped_release release;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repeat; ++k) {
    auto computed = rc::compute_texts(1, texts, *library, false);
    if (std::holds_alternative<rc::UsageError>(computed)) return std::nan("");
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count() / repeat;
}

// ---- A batch -----------------------------------------------------------------------------------

// Many cases on `jobs` threads of their own. The calling thread reads the cases from Python a
// slice at a time and hands them out, and takes the results back in input order, while the
// threads compute without the GIL; between two slices it lets Python handle its signals, so
// Ctrl-C stops the batch (at the engine's next step) with KeyboardInterrupt.
class Batch {
 public:
  // `read(i)`: the cells of case i, with the GIL held.
  using Reader = std::function<Cells(std::size_t)>;

  Batch(std::size_t count, Reader read, std::shared_ptr<const rc::CaseTexts> defaults,
        std::shared_ptr<rc::DragLibrary> library, int jobs, bool stop_at_failure)
      : count_(count),
        read_(std::move(read)),
        defaults_(std::move(defaults)),
        library_(std::move(library)),
        jobs_(static_cast<std::size_t>(jobs)),
        stop_at_failure_(stop_at_failure),
        cells_(count),
        outcomes_(count),
        done_(count, false) {}

  ~Batch() { stop(); }

  // The results in input order: a kovalt.Result, or the error of the case in its place. With
  // `stop_at_failure` the batch ends at the first failure, which is raised.
  py::list run() {
    py::list results;
    const std::size_t threads = std::min(jobs_, count_);
    for (std::size_t k = 0; k < threads; ++k)
      workers_.emplace_back([this] { work(); });
    constexpr std::size_t SLICE = 256;
    std::size_t read = 0;
    std::size_t taken = 0;
    while (taken < count_) {
      if (read < count_ && !failed()) {
        const std::size_t end = std::min(count_, read + SLICE);
        for (; read < end; ++read)
          cells_[read] = read_(read);
        {
          const std::lock_guard lock(mutex_);
          ready_ = read;
        }
        work_ready_.notify_all();
      } else {
        await(taken);
      }
      check_signals();
      // After a failure that ends the batch every case before it is handed out, so the loop
      // reaches the failure and raises it.
      for (; taken < count_ && is_done(taken); ++taken)
        results.append(take(taken));
    }
    return results;
  }

 private:
  using Outcome = std::variant<std::monostate, rc::CaseReport, rc::UsageError>;

  // Each worker takes up to CHUNK cases at a time (those read so far), for the engine to
  // compute together in its lanes.
  static constexpr std::size_t CHUNK = 16;

  void work() {
    for (;;) {
      std::size_t first = 0;
      std::size_t end = 0;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock,
                         [&] { return halt_ || failed_ || next_ < ready_ || next_ == count_; });
        if (halt_ || failed_ || next_ == count_) return;
        first = next_;
        end = std::min(ready_, first + CHUNK);
        next_ = end;
      }
      std::vector<Outcome> outcomes(end - first);
      try {
        std::vector<int> numbers;
        std::vector<rc::CaseTexts> texts;
        for (std::size_t index = first; index < end; ++index) {
          numbers.push_back(static_cast<int>(index) + 1);
          texts.push_back(defaults_ ? rc::merge(*defaults_, texts_of(cells_[index]))
                                    : texts_of(cells_[index]));
        }
        auto computed = rc::compute_texts_batch(numbers, texts, *library_, false, &stop_);
        for (std::size_t k = 0; k < computed.size(); ++k) {
          if (auto* report = std::get_if<rc::CaseReport>(&computed[k])) {
            outcomes[k] = std::move(*report);
          } else {
            outcomes[k] = std::get<rc::UsageError>(std::move(computed[k]));
          }
        }
      } catch (...) {
        // Out of memory, most likely: the caller raises it, and the batch ends.
        {
          const std::lock_guard lock(mutex_);
          if (!thrown_) thrown_ = std::current_exception();
          halt_ = true;
        }
        batch_done_.notify_one();
        return;
      }
      bool any_bad = false;
      {
        const std::lock_guard lock(mutex_);
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
          const Outcome& outcome = outcomes[k];
          const bool bad = std::holds_alternative<rc::UsageError>(outcome) ||
                           (std::holds_alternative<rc::CaseReport>(outcome) &&
                            std::get<rc::CaseReport>(outcome).error);
          any_bad = any_bad || bad;
          outcomes_[first + k] = std::move(outcomes[k]);
          done_[first + k] = true;
        }
        if (any_bad && stop_at_failure_) failed_ = true;
      }
      batch_done_.notify_one();
      if (failed()) work_ready_.notify_all();
    }
  }

  bool failed() {
    const std::lock_guard lock(mutex_);
    return failed_ || halt_;
  }
  bool is_done(std::size_t index) {
    const std::lock_guard lock(mutex_);
    return done_[index];
  }

  // Waits without the GIL until case `index` is done, at most a moment: then the caller looks
  // at the signals.
  void await(std::size_t index) {
    py::gil_scoped_release release;
    std::unique_lock lock(mutex_);
    batch_done_.wait_for(lock, std::chrono::milliseconds(50),
                         [&] { return done_[index] || thrown_; });
  }

  // A signal that Python raised (KeyboardInterrupt), or what a thread threw, ends the batch.
  void check_signals() {
    std::exception_ptr thrown;
    {
      const std::lock_guard lock(mutex_);
      thrown = thrown_;
    }
    if (PyErr_CheckSignals() == 0 && !thrown) return;
    stop();
    if (thrown && !PyErr_Occurred()) std::rethrow_exception(thrown);
    throw py::error_already_set();
  }

  // The result of case `index`; with stop_at_failure a failure is raised instead.
  py::object take(std::size_t index) {
    Outcome outcome;
    {
      const std::lock_guard lock(mutex_);
      outcome = std::move(outcomes_[index]);
    }
    const int number = static_cast<int>(index) + 1;
    py::object failure;
    if (auto* bad = std::get_if<rc::UsageError>(&outcome)) {
      failure = option_error(*bad, number);
    } else if (auto* report = std::get_if<rc::CaseReport>(&outcome); report && report->error) {
      failure = engine_error(*report->error, number);
      // What the pictures of the batch show of it, as rangecard's do.
      failure.attr("_case") = py::cast(
          computed_case(std::move(*report), std::move(cells_[index]), defaults_, library_));
    } else {
      return py::cast(computed_case(std::get<rc::CaseReport>(std::move(outcome)),
                                    std::move(cells_[index]), defaults_, library_));
    }
    Cells().swap(cells_[index]);
    if (stop_at_failure_) {
      stop();
      raise_object(failure);
    }
    return failure;
  }

  // Ends every thread: the cases in flight at the engine's next step.
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      halt_ = true;
    }
    stop_.store(true);
    work_ready_.notify_all();
    if (workers_.empty()) return;
    py::gil_scoped_release release;
    for (std::thread& worker : workers_)
      worker.join();
    workers_.clear();
  }

  const std::size_t count_;
  Reader read_;
  std::shared_ptr<const rc::CaseTexts> defaults_;
  std::shared_ptr<rc::DragLibrary> library_;
  const std::size_t jobs_;
  const bool stop_at_failure_;

  std::mutex mutex_;
  std::condition_variable work_ready_, batch_done_;
  std::vector<Cells> cells_;       // written by the caller below ready_, then read by a worker
  std::vector<Outcome> outcomes_;  // under the mutex
  std::vector<bool> done_;
  std::size_t ready_ = 0;  // cases read
  std::size_t next_ = 0;   // cases handed out
  bool halt_ = false;
  bool failed_ = false;
  std::exception_ptr thrown_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

int jobs_of(py::handle jobs) {
  if (jobs.is_none()) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (!PyLong_Check(jobs.ptr()) || PyBool_Check(jobs.ptr()))
    throw py::type_error("jobs: a whole number, not " + std::string(Py_TYPE(jobs.ptr())->tp_name));
  const long long value = PyLong_AsLongLong(jobs.ptr());
  if (value < 1 || value > 1024) {
    PyErr_Clear();
    throw py::value_error("jobs " + utf8_of(py::str(jobs).ptr()) +
                          ": not a whole number from 1 to 1024");
  }
  return static_cast<int>(value);
}

// The defaults of every case of a batch, checked as rangecard checks its command line's under
// a cases file: alone, not as a whole case; with their drag table.
std::shared_ptr<const rc::CaseTexts> batch_defaults(py::dict options, rc::DragLibrary& library,
                                                    kv::RangeUnit& unit) {
  auto defaults = std::make_shared<rc::CaseTexts>(texts_of(cells_of(options, "cases()")));
  auto resolved = rc::resolve(*defaults, false);
  if (const auto* bad = std::get_if<rc::UsageError>(&resolved)) raise_object(option_error(*bad, 0));
  const rc::ResolvedCase& command_case = std::get<rc::ResolvedCase>(resolved);
  const auto table = library.get(command_case.drag());
  if (const auto* why = std::get_if<std::string>(&table)) {
    const rc::Key key = command_case.drag().is_file ? rc::Key::drag_file : rc::Key::drag;
    raise_object(option_error(
        rc::UsageError{std::string(rc::spec_of(key).name), command_case.drag().name, *why, {}}, 0));
  }
  unit = command_case.record.physics.unit;
  return defaults;
}

py::tuple run_batch(std::size_t count, Batch::Reader read, py::dict defaults, py::handle jobs,
                    bool raise_errors) {
  std::shared_ptr<rc::DragLibrary> library = tables().library();
  kv::RangeUnit unit = kv::RangeUnit::yards;
  auto checked = batch_defaults(defaults, *library, unit);
  Batch batch(count, std::move(read), std::move(checked), std::move(library), jobs_of(jobs),
              raise_errors);
  py::list results = batch.run();
  return py::make_tuple(results, unit == kv::RangeUnit::yards ? "yards" : "meters");
}

// A batch from a list of dicts of options.
py::tuple cases_from_dicts(py::list cases, py::dict defaults, py::handle jobs, bool raise_errors) {
  return run_batch(
      cases.size(),
      [cases](std::size_t i) { return cells_of(cases[i], "case " + std::to_string(i + 1)); },
      defaults, jobs, raise_errors);
}

// A batch from the columns of a frame: one list of values per option, None for a missing cell.
py::tuple cases_from_columns(py::list names, py::list columns, std::size_t count, py::dict defaults,
                             py::handle jobs, bool raise_errors) {
  std::vector<rc::Key> keys;
  std::vector<std::string> options;
  for (py::handle name : names) {
    options.push_back(py::cast<std::string>(name));
    const auto found = option_keys().find(options.back());
    if (found == option_keys().end())
      throw py::type_error("cases(): the column '" + options.back() + "' is no option");
    keys.push_back(found->second);
  }
  for (py::handle column : columns) {
    if (!PyList_Check(column.ptr()) ||
        static_cast<std::size_t>(PyList_GET_SIZE(column.ptr())) != count)
      throw py::value_error("cases(): every column a list of one value per case");
  }
  if (columns.size() != keys.size()) throw py::value_error("cases(): one column per name");
  return run_batch(
      count,
      [keys, options, columns](std::size_t i) {
        Cells cells;
        for (std::size_t c = 0; c < keys.size(); ++c) {
          const py::handle value = PyList_GET_ITEM(columns[c].ptr(), static_cast<Py_ssize_t>(i));
          if (auto text = text_of(options[c], value)) cells.emplace_back(keys[c], std::move(*text));
        }
        return cells;
      },
      defaults, jobs, raise_errors);
}

// The rows of every computed case of a batch in one set of columns: `case`, `id` and the
// columns of rangecard's CSV for such a run (the union of the cases' own, in `unit`).
py::dict frame_columns(py::list results, const std::string& unit) {
  std::vector<Case*> cases;
  std::vector<const rc::CaseReport*> reports;
  std::size_t rows = 0;
  for (py::handle item : results) {
    if (!py::isinstance<Case>(item)) continue;
    Case* c = item.cast<Case*>();
    rows += c->report.rows.size();
    cases.push_back(c);
    reports.push_back(&c->report);
  }
  const rc::RowValues set = rc::RowValues::of_all(
      reports, unit == "meters" ? kv::RangeUnit::meters : kv::RangeUnit::yards);
  const std::vector<std::string> names = set.names();
  const std::size_t width = names.size();
  std::vector<double> values(rows * width);
  py::array_t<long long> numbers(static_cast<py::ssize_t>(rows));
  py::list ids;
  long long* number = numbers.mutable_data();
  double* out = values.data();
  for (Case* c : cases) {
    const py::str id(c->report.record.projectile_id);
    for (const kv::TrajectoryRow& row : c->report.rows) {
      out = set.fill(out, c->report, row);
      *number++ = c->report.number;
      ids.append(id);
    }
  }
  py::dict columns;
  columns["case"] = numbers;
  columns["id"] = ids;
  for (std::size_t k = 0; k < width; ++k) {
    py::array_t<double> column(static_cast<py::ssize_t>(rows));
    double* data = column.mutable_data();
    for (std::size_t r = 0; r < rows; ++r)
      data[r] = values[r * width + k];
    columns[py::str(names[k])] = column;
  }
  return columns;
}

// The cases of a batch in one picture, as rangecard draws a cases file: the computed ones and
// those whose computation failed (a card says why).
std::string render_cases(py::list results, const std::string& format, int width, int height,
                         bool ascii) {
  std::vector<Case*> cases;
  for (py::handle item : results) {
    if (py::isinstance<Case>(item)) {
      cases.push_back(item.cast<Case*>());
    } else if (py::hasattr(item, "_case")) {
      cases.push_back(item.attr("_case").cast<Case*>());
    }
  }
  rc::FormatSettings settings;
  settings.chart_size = chart_size(width, height);
  settings.ascii = ascii;
  return render(cases, format, settings);
}

// ---- Field conditions --------------------------------------------------------------------------

double air_density_ratio(py::dict conditions) {
  const rc::CaseTexts texts = texts_of(cells_of(conditions, "air_density_ratio()", true));
  auto resolved = rc::resolve(texts);
  if (const auto* bad = std::get_if<rc::UsageError>(&resolved)) raise_object(option_error(*bad, 0));
  const rc::ResolvedCase& c = std::get<rc::ResolvedCase>(resolved);
  rc::FieldConditions field = c.field.value_or(rc::FieldConditions{});
  return static_cast<double>(rc::field_density_ratio(field, c.field_temperature_given,
                                                     c.sea_level_pressure_given,
                                                     c.station_pressure_given, c.humidity_given));
}

// ---- Drag tables as objects --------------------------------------------------------------------

struct Table {
  kv::DragTable table;
  std::string source;  // the standard name, the file, or "pairs"
};

Table table_of_pairs(py::handle pairs) {
  const py::array_t<double, py::array::c_style | py::array::forcecast> values =
      py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(pairs);
  if (!values || values.ndim() != 2 || values.shape(1) != 2)
    throw py::value_error("DragTable: pairs of (Mach number, drag coefficient)");
  std::vector<kv::DragPair> list;
  for (py::ssize_t k = 0; k < values.shape(0); ++k)
    list.push_back({values.at(k, 0), values.at(k, 1)});
  return {kv::DragTable::from_pairs(list), "pairs"};
}

Table standard_table(const std::string& name) {
  const std::optional<kv::DragFunction> function = kv::drag_function_named(name);
  if (!function) {
    std::string names;
    for (kv::DragFunction f : kv::STANDARD_DRAG_FUNCTIONS)
      names += (names.empty() ? "" : ", ") + std::string(kv::drag_function_name(f));
    throw py::value_error("DragTable.standard: '" + name + "' is none of " + names);
  }
  return {kv::standard_drag_table(*function), std::string(kv::drag_function_name(*function))};
}

py::array_t<double> column_of(const Table& t, bool cd) {
  const auto pairs = t.table.pairs();
  py::array_t<double> out(static_cast<py::ssize_t>(pairs.size()));
  double* data = out.mutable_data();
  for (const kv::DragPair& pair : pairs)
    *data++ = cd ? pair.cd : pair.mach;
  return out;
}

}  // namespace

PYBIND11_MODULE(_kovalt, m) {
  m.doc() = "The compiled half of kovalt: rangecard's case layer. Use the package kovalt.";
  m.attr("__version__") = KV_VERSION;
  py::tuple standard(kv::STANDARD_DRAG_FUNCTIONS.size());
  for (std::size_t k = 0; k < kv::STANDARD_DRAG_FUNCTIONS.size(); ++k)
    standard[k] = std::string(kv::drag_function_name(kv::STANDARD_DRAG_FUNCTIONS[k]));
  m.attr("STANDARD_DRAG_TABLES") = standard;

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const kv::Error& error) {
      const py::object object = engine_error(error, 0);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(object.ptr())), object.ptr());
    }
  });

  m.def(
      "options",
      [] {
        py::list out;
        for (const rc::KeySpec& entry : rc::key_specs()) {
          out.append(py::make_tuple(snake_case(entry.name), entry.name, entry.flag,
                                    entry.value_name, entry.help, rc::is_field_key(entry.key)));
        }
        return out;
      },
      "Every case option: (python_name, rangecard_name, flag, value_name, help, field).");
  m.def(
      "set_tables_dir", [](const std::string& dir) { tables().set_shipped(dir); },
      "The folder of the standard drag tables shipped in the package.");
  m.def(
      "reload_drag_tables", [] { tables().reload(); },
      "Forgets every drag table read, so that the next case reads its table again.");
  m.def("trajectory", &trajectory, py::arg("options"));
  m.def("seconds_per_case", &seconds_per_case, py::arg("options"), py::arg("repeat"));
  m.def("cases_from_dicts", &cases_from_dicts);
  m.def("cases_from_columns", &cases_from_columns);
  m.def("frame_columns", &frame_columns);
  m.def("render_cases", &render_cases);
  m.def("air_density_ratio", &air_density_ratio, py::arg("conditions"));

  py::class_<Case>(m, "Result",
                   "One computed case: its inputs as resolved, the elevation, the match trials "
                   "and the rows, and rangecard's outputs of it.")
      .def_property_readonly(
          "case", [](const Case& c) { return c.report.number; },
          "The case's number: 1 for trajectory(), its place (from 1) in a batch.")
      .def_property_readonly(
          "id", [](const Case& c) { return c.report.record.projectile_id; },
          "The projectile identification (the id option; NONE).")
      .def_property_readonly(
          "drag", [](const Case& c) { return c.report.record.drag_type; },
          "The drag type, or the drag file's path as given.")
      .def_property_readonly(
          "unit",
          [](const Case& c) {
            return c.report.record.physics.unit == kv::RangeUnit::yards ? "yards" : "meters";
          },
          "The range unit of the case and of its ranges: 'yards' or 'meters'.")
      .def_property_readonly(
          "elevation_moa", [](const Case& c) { return c.report.result.elevation_moa; },
          "The gun elevation of the final run, minutes of angle: the one found when zeroing.")
      .def_property_readonly(
          "matched",
          [](const Case& c) -> py::object {
            if (!c.report.result.zeroing) return py::none();
            return py::bool_(c.report.result.matched);
          },
          "Whether the zero search met its tolerance; None without a zero.")
      .def_property_readonly("trials", &trials_of,
                             "The trials of the zero search: a structured array of elevation_moa "
                             "(minutes) and height_ft (at the zero range, above the sight line).")
      .def_property_readonly(
          "density_ratio", [](const Case& c) { return c.report.record.physics.density_ratio; },
          "The air density ratio the case was computed with (worked out from field conditions).")
      .def_property_readonly(
          "temperature_f", [](const Case& c) { return c.report.record.physics.temperature_f; },
          "The air temperature the case was computed with, deg F.")
      .def_property_readonly(
          "muzzle_velocity_fps",
          [](const Case& c) { return c.report.record.physics.muzzle_velocity_fps; },
          "The muzzle velocity fired, ft/s (at the powder temperature, with a sensitivity).")
      .def_property_readonly(
          "stability_factor",
          [](const Case& c) -> py::object {
            if (!c.report.stability_factor) return py::none();
            return py::float_(*c.report.stability_factor);
          },
          "The gyroscopic stability factor with a twist; None without.")
      .def_property_readonly(
          "marks", [](Case& c) { return json_member(c, "marks"); },
          "The marks along the trajectory with marks=True (or an energy_floor): a list of dicts "
          "as rangecard's JSON has them (mark, range, height_in, deflection_in, velocity_fps, "
          "time_s, mach, energy_ftlb with a weight); None without.")
      .def_property_readonly(
          "point_blank", [](Case& c) { return json_member(c, "point_blank"); },
          "With point_blank=VITAL: the zero, near and far limits and the highest point, as "
          "rangecard's JSON has them; None without.")
      .def_property_readonly(
          "danger_space", [](Case& c) { return json_member(c, "danger_space"); },
          "With danger_space=H and at=RANGE: the near and far ends of the space, as rangecard's "
          "JSON has them; None without.")
      .def_property_readonly("rows", &rows_of,
                             "The rows: a structured array with the columns of rangecard's CSV "
                             "(range_yd or range_m, height_in, ... vz_fps; energy_ftlb, energy_j "
                             "with a weight; horizontal_yd or _m with a look angle; spin_drift_in "
                             "with a twist), every value a double, NaN where the CSV is empty.")
      .def(
          "to_pandas",
          [](Case& c) { return py::module_::import("pandas").attr("DataFrame")(rows_of(c)); },
          "The rows as a pandas DataFrame (pandas is imported here).")
      .def(
          "to_json", [](Case& c) { return render_one(c, "json", {}); },
          "rangecard --format json of the case, to the byte.")
      .def(
          "to_csv", [](Case& c) { return render_one(c, "csv", {}); },
          "rangecard --format csv of the case, to the byte (RFC 4180, CR LF).")
      .def(
          "to_table", [](Case& c) { return render_one(c, "table", {}); },
          "The dialogue's header and table (rangecard --format table).")
      .def(
          "to_text",
          [](Case& c, bool crlf) {
            rc::FormatSettings settings;
            settings.crlf = crlf;
            return render_one(c, "text", settings);
          },
          py::arg("crlf") = false, "The dialogue's printer copy (rangecard --format text).")
      .def(
          "to_svg",
          [](Case& c, int width, int height) {
            rc::FormatSettings settings;
            settings.chart_size = chart_size(width, height);
            return render_one(c, "svg", settings);
          },
          py::kw_only(), py::arg("width") = 800, py::arg("height") = 500,
          "The SVG chart of height and deflection against range; width and height in pixels.")
      .def(
          "to_html",
          [](Case& c, int width, int height) {
            rc::FormatSettings settings;
            settings.chart_size = chart_size(width, height);
            return render_one(c, "html", settings);
          },
          py::kw_only(), py::arg("width") = 800, py::arg("height") = 500,
          "The printable HTML range card; the chart's width and height in pixels.")
      .def(
          "to_plot",
          [](Case& c, bool ascii) {
            rc::FormatSettings settings;
            settings.ascii = ascii;
            return render_one(c, "plot", settings);
          },
          py::kw_only(), py::arg("ascii") = false,
          "The plot for a terminal (braille characters, or plain ASCII).")
      .def("__repr__", [](const Case& c) {
        return "<kovalt.Result case " + std::to_string(c.report.number) + " '" +
               c.report.record.projectile_id + "': " + c.report.record.drag_type + ", " +
               std::to_string(c.report.rows.size()) + " rows, elevation " +
               repr_of(c.report.result.elevation_moa) + " MOA>";
      });

  py::class_<Table>(m, "DragTable",
                    "A drag table: drag coefficients against Mach numbers, looked up by linear "
                    "interpolation (extrapolated past either end), as the engine looks them up.")
      .def(py::init(&table_of_pairs), py::arg("pairs"),
           "A table of (Mach number, drag coefficient) pairs, at most 90, in the order given.")
      .def_static("standard", &standard_table, py::arg("name"),
                  "One of the nine standard tables built into the engine, by its name (G1, G2, "
                  "G5, G6, G7, G8, GI, GS, RA4; any letter case).")
      .def_static(
          "load",
          [](const std::string& path) {
            return Table{kv::load_drag_table(path), path};
          },
          py::arg("path"), "The table of a drag-table file (the KvTYPE.DAT format).")
      .def_static(
          "find",
          [](const std::string& drag_type) {
            const std::filesystem::path path = kv::find_drag_file(drag_type, tables().search());
            return Table{kv::load_drag_table(path), path.string()};
          },
          py::arg("drag_type"),
          "The table a case's drag option names, found as a case finds it: the working folder, "
          "KOVALT_TABLES, then the package's standard tables.")
      .def_property_readonly(
          "source", [](const Table& t) { return t.source; },
          "Where it came from: the standard name, the file, or 'pairs'.")
      .def_property_readonly(
          "mach", [](const Table& t) { return column_of(t, false); }, "The Mach numbers.")
      .def_property_readonly(
          "cd", [](const Table& t) { return column_of(t, true); }, "The drag coefficients.")
      .def("__len__", [](const Table& t) { return t.table.count(); })
      .def(
          "drag_coefficient",
          [](const Table& t,
             py::array_t<double, py::array::c_style | py::array::forcecast> mach) -> py::object {
            py::array_t<double> out(mach.request().shape);
            const double* in = mach.data();
            double* data = out.mutable_data();
            for (py::ssize_t k = 0; k < mach.size(); ++k)
              data[k] = t.table.drag_coefficient(in[k]);
            if (mach.ndim() == 0) return py::float_(data[0]);
            return out;
          },
          py::arg("mach"),
          "The drag coefficient at each Mach number (a number or an array of them).")
      .def("__repr__", [](const Table& t) {
        return "<kovalt.DragTable '" + t.source + "': " + std::to_string(t.table.count()) +
               " pairs>";
      });
}
