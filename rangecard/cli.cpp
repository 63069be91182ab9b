#include "rangecard/cli.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "console/output/fd_output.hpp"
#include "kovalt/drag_curve.hpp"
#include "kovalt/drag_table.hpp"
#include "rangecard/case_file.hpp"
#include "rangecard/case_options.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/formats.hpp"
#include "rangecard/output_file.hpp"
#include "rangecard/progress.hpp"
#include "rangecard/runner.hpp"
#include "rangecard/truing_command.hpp"

namespace kv::rangecard {

namespace {

constexpr std::string_view VERSION = "rangecard 4.1";

std::atomic<bool> interrupted{false};
std::atomic<int> stop_signal{0};

extern "C" void on_stop_signal(int signal) {
  stop_signal.store(signal);
  interrupted.store(true);
}

// Ctrl-C, a hang-up and SIGTERM all stop the run the same way, so that none leaves the
// temporary file of --output behind.
void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for input returns
  for (int signal : {SIGINT, SIGHUP, SIGTERM})
    sigaction(signal, &action, nullptr);
}

// Ends the process by `signal` with its default action, as if it had not been caught.
[[noreturn]] void end_by(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);
}

int usage_error(const std::string& message) {
  StderrDiagnostics{}.line(message);
  return EXIT_USAGE;
}

// Help or version text on stdout; a write that fails is status 1 with a line on stderr.
int write_text(const std::string& text) {
  if (write_fully(1, text.data(), text.size())) return EXIT_OK;
  StderrDiagnostics{}.line(std::string("cannot write to standard output: ") + std::strerror(errno));
  return EXIT_FAILED;
}

std::string group_of(Key key) {
  if (is_drag_curve_key(key)) return "The bullet's own drag (in place of a standard table's)";
  if (is_zero_day_key(key)) return "The day of the zero (each the shot's unless given)";
  if (is_whole_shot_key(key)) return "The whole shot (each off unless given)";
  if (is_effect_key(key)) return "Beyond a level shot (each off unless given)";
  if (is_field_key(key)) return "Field conditions (in place of --density-ratio)";
  return "The case";
}

constexpr std::string_view FOOTER =
    "Values may carry a unit (\"800 m/s\", \"1000m\"); a bare number is in the unit shown.\n"
    "Ranges are in the range unit of the case (--yards or --meters) unless they carry one.\n"
    "With --cases, the command line's case options are the defaults of every case.\n"
    "\n"
    "Exit status: 0 done; 1 a case failed in its computation (errors 5, 6, 9, 11) or the\n"
    "output could not be written; 2 a usage error (in a cases file: some case was bad,\n"
    "the others were written); 130 interrupted.\n"
    "See rangecard(1).";

// A regular cases file, for the progress line's estimate of its cases. Nothing for a pipe.
std::optional<FileReading> file_reading(int fd, const CaseReader& reader) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileReading{&reader.gauge(), static_cast<std::size_t>(info.st_size)};
}

std::string format_list() {
  std::string names;
  for (const auto& [name, make] : formats())
    names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

// Writes `text` to the file at `path`, made anew; why it could not, naming the file.
std::optional<std::string> write_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool written = fd >= 0 && write_fully(fd, text.data(), text.size());
  const int error = errno;
  if (fd >= 0 && ::close(fd) != 0 && written)
    return "cannot write '" + path + "': " + std::strerror(errno);
  if (!written) return "cannot write '" + path + "': " + std::strerror(error);
  return std::nullopt;
}

// What the command line says, as parsed: nothing checked beyond the syntax.
struct CommandLine {
  CaseTexts defaults;  // the case options, the defaults of every case
  std::string format_name = "table";
  std::optional<std::string> output;
  std::optional<std::string> cases;
  std::optional<std::string> jobs;
  std::optional<std::string> size;
  bool no_progress = false;
  bool crlf = false;
  bool ascii = false;
  std::optional<std::string> write_drag_curve;
  std::optional<TruingOptions> truing;  // `rangecard true`
};

// The run that checked options ask for.
struct RunPlan {
  const FormatFactory* factory = nullptr;
  int jobs = 1;
  ChartSize chart_size{};
};

// The case options that the parser needs: CLI11 checks each option it is given against every
// one before (most of a one-case run's instructions), so only those the arguments name are
// given to it, and every one for the help, where a short option group may hide -h.
class OptionsNamed {
 public:
  OptionsNamed(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      const std::string_view token = argv[i];
      if (token == "--help" || token == "true" ||
          (token.size() >= 2 && token[0] == '-' && token[1] != '-' &&
           std::isdigit(static_cast<unsigned char>(token[1])) == 0 && token[1] != '.')) {
        every_ = true;
        return;
      }
      if (token.starts_with("--")) names_.push_back(token.substr(0, token.find('=')));
    }
  }
  bool needed(std::string_view name) const {
    return every_ || std::find(names_.begin(), names_.end(), name) != names_.end();
  }
  // Whether the arguments may hold the subcommand "true".
  bool every() const { return every_; }

 private:
  bool every_ = false;
  std::vector<std::string_view> names_;  // "--name" of each "--name" and "--name=value"
};

// Parses the arguments into `options`. A status when the process ends here: the help or the
// version written (0, or 1 when stdout cannot take it), or a syntax error (2).
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& options) {
  CLI::App app{
      "rangecard computes range tables of small-arms trajectories with Kovalt's engine: one case\n"
      "from options, or one case per row of a CSV or JSON Lines file, written as the dialogue's\n"
      "table or printer copy, or as CSV, JSON or JSON Lines.",
      "rangecard"};
  app.get_formatter()->column_width(34);
  app.footer(std::string(FOOTER));
  app.set_version_flag("--version", std::string(VERSION));

  CaseTexts& defaults = options.defaults;
  const OptionsNamed named(argc, argv);
  const auto add_case_options = [&defaults, &named](CLI::App& app) {
    for (const KeySpec& entry : key_specs()) {
      const std::string name = "--" + std::string(entry.name);
      if (!named.needed(name)) continue;
      const Key key = entry.key;
      if (key == Key::wind) {
        // Given again, each adds its zones: the cell holds them as one list.
        app.add_option_function<std::vector<std::string>>(
               name,
               [&defaults, key](const std::vector<std::string>& values) {
                 std::string list;
                 for (const std::string& value : values)
                   list += (list.empty() ? "" : ",") + value;
                 defaults[key] = Cell{list, {}};
               },
               std::string(entry.help))
            ->type_name(std::string(entry.value_name))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->expected(1)
            ->allow_extra_args(false)
            ->group(group_of(key));
      } else if (entry.flag) {
        app.add_flag_callback(
               name,
               [&defaults, key] {
                 defaults[key] = Cell{"", {}};
               },
               std::string(entry.help))
            ->group(group_of(key));
      } else {
        app.add_option_function<std::string>(
               name,
               [&defaults, key](const std::string& value) {
                 defaults[key] = Cell{value, {}};
               },
               std::string(entry.help))
            ->type_name(std::string(entry.value_name))
            ->group(group_of(key));
      }
    }
  };
  add_case_options(app);

  TruingOptions truing;
  std::string knots;
  std::string click;
  std::string write_curve;
  std::string write_load;
  CLI::App* true_command = app.add_subcommand(
      "true",
      "true the load to what the rifle did: fit the velocity, a BC scale or drag factors by "
      "Mach to observed come-ups, heights, velocities and times (see rangecard(1))");
  // Without the word "true" no argument can be the subcommand: its options go unused.
  if (named.every()) add_case_options(*true_command);
  const std::string fit_group = "Truing";
  true_command
      ->add_option("--observations", truing.observations,
                   "range,what,value[,sd] a line: come-up, height, velocity, time; - for stdin")
      ->type_name("FILE")
      ->required()
      ->group(fit_group);
  true_command
      ->add_option("--fit", truing.fit,
                   "what to fit, comma-separated: velocity, bc (a scale), drag (factors by Mach)")
      ->type_name("LIST")
      ->required()
      ->group(fit_group);
  true_command
      ->add_option("--knots", knots,
                   "Mach numbers of the drag factors (four across the flight observed)")
      ->type_name("M,M,...")
      ->group(fit_group);
  true_command->add_option("--click", click, "the size of a click, MOA or mil (none)")
      ->type_name("SIZE")
      ->group(fit_group);
  true_command
      ->add_option("--write-drag-curve", write_curve, "write the trued drag curve there (Mach,CD)")
      ->type_name("FILE")
      ->group(fit_group);
  true_command
      ->add_option("--write-load", write_load,
                   "write the trued load there, a one-case file for --cases")
      ->type_name("FILE")
      ->group(fit_group);

  std::string output;
  std::string cases;
  std::string jobs;
  std::string size;
  const std::string output_group = "Output";
  app.add_option("--format", options.format_name, format_list() + " (table)")
      ->type_name("F")
      ->group(output_group);
  app.add_option("-o,--output", output, "write there instead of standard output")
      ->type_name("FILE")
      ->group(output_group);
  app.add_flag("--crlf", options.crlf, "text: keep the printer copy's CR LF line ends")
      ->group(output_group);
  app.add_option("--size", size, "svg, html: the chart's width and height in pixels (800x500)")
      ->type_name("WxH")
      ->group(output_group);
  app.add_flag("--ascii", options.ascii, "plot: plain ASCII instead of braille characters")
      ->group(output_group);
  std::string write_drag_curve;
  app.add_option("--write-drag-curve", write_drag_curve,
                 "write the case's drag curve there (Mach,CD), that of several BCs included")
      ->type_name("FILE")
      ->group(output_group);
  const std::string many_group = "Many cases";
  app.add_option("--cases", cases,
                 "CSV rows under a header of option names, or JSON lines; - for stdin")
      ->type_name("FILE")
      ->group(many_group);
  app.add_option("-j,--jobs", jobs, "cases computed at once (the number of cores)")
      ->type_name("N")
      ->group(many_group);
  app.add_flag("--no-progress", options.no_progress,
               "no progress line (else on a terminal for runs over 1 s)")
      ->group(many_group);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return write_text(app.help());
  } catch (const CLI::CallForVersion&) {
    return write_text(std::string(VERSION) + "\n");
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }
  const auto given = [&](const char* name, std::string& value, std::optional<std::string>& to) {
    if (app.count(name) > 0) to = std::move(value);
  };
  given("--output", output, options.output);
  given("--cases", cases, options.cases);
  given("--jobs", jobs, options.jobs);
  given("--size", size, options.size);
  given("--write-drag-curve", write_drag_curve, options.write_drag_curve);
  if (true_command->parsed()) {
    const auto also = [&](const char* name, std::string& value, std::optional<std::string>& to) {
      if (true_command->count(name) > 0) to = std::move(value);
    };
    also("--knots", knots, truing.knots);
    also("--click", click, truing.click);
    also("--write-drag-curve", write_curve, truing.write_drag_curve);
    also("--write-load", write_load, truing.write_load);
    options.truing = std::move(truing);
  }
  return std::nullopt;
}

// The --jobs value: a whole number from 1 to 1024, blanks around it allowed.
std::optional<int> parse_jobs(const std::string& text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  if (first >= last || !std::isdigit(static_cast<unsigned char>(*first))) return std::nullopt;
  const std::string digits(first, last);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(digits.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || value < 1 || value > 1024) return std::nullopt;
  return static_cast<int>(value);
}

// The options checked against each other and their own sense: the plan of the run, or the
// usage-error line. The case options are checked later, with the drag tables at hand.
std::variant<RunPlan, std::string> check_options(const CommandLine& options) {
  RunPlan plan;
  const std::string& format = options.format_name;
  plan.factory = find_format(format);
  if (plan.factory == nullptr)
    return "--format '" + format + "': unknown format (" + format_list() + ")";
  plan.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (options.jobs) {
    const std::optional<int> jobs = parse_jobs(*options.jobs);
    if (!jobs) return "--jobs '" + *options.jobs + "': not a whole number from 1 to 1024";
    plan.jobs = *jobs;
  }
  if (options.crlf && format != "text") return std::string("--crlf: only with --format text");
  if (options.ascii && format != "plot") return std::string("--ascii: only with --format plot");
  if (options.size) {
    if (format != "svg" && format != "html")
      return std::string("--size: only with --format svg or html");
    const auto size = parse_chart_size(*options.size);
    if (!size) {
      return "--size '" + *options.size + "': not WIDTHxHEIGHT in whole pixels from " +
             std::to_string(MIN_CHART_SIZE.width) + "x" + std::to_string(MIN_CHART_SIZE.height) +
             " to " + std::to_string(MAX_CHART_SIDE) + "x" + std::to_string(MAX_CHART_SIDE);
    }
    plan.chart_size = *size;
  }
  if (options.write_drag_curve && options.cases)
    return std::string("--write-drag-curve: not with --cases (one case's curve)");
  if (options.write_drag_curve && options.write_drag_curve->empty())
    return std::string("--write-drag-curve '': no file name");
  if (options.output && options.output->empty())
    return std::string("--output '': no file name (leave the option out for standard output)");
  return plan;
}

// The cases file opened and its header read, or the usage-error line.
struct OpenedCases {
  int fd = -1;
  std::string name;
  std::unique_ptr<CaseReader> reader;
};
std::variant<OpenedCases, std::string> open_cases(const std::string& path) {
  OpenedCases opened;
  if (path == "-") {
    opened.fd = 0;
    opened.name = "stdin";
  } else {
    opened.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened.fd < 0) return "--cases '" + path + "': " + std::strerror(errno);
    opened.name = path;
  }
  try {
    opened.reader = std::make_unique<CaseReader>(opened.fd, opened.name);
  } catch (const CaseFileError& error) {
    return error.message;
  } catch (const std::system_error& error) {
    return "--cases '" + path + "': " + error.what();
  }
  return opened;
}

// What the format is made with: the options, and the columns the cases may fill.
FormatSettings format_settings(const CommandLine& options, const RunPlan& plan,
                               const ResolvedCase& command_case, const CaseReader* reader) {
  FormatSettings settings;
  settings.csv_unit = command_case.record.physics.unit;
  settings.crlf = options.crlf;
  settings.chart_size = plan.chart_size;
  settings.ascii = options.ascii;
  settings.energy_columns = command_case.weight_gr.has_value();
  if (reader) {
    for (Key key : reader->columns())
      settings.energy_columns = settings.energy_columns || key == Key::weight;
    // A JSON line may give a weight in any case.
    if (reader->is_json()) settings.energy_columns = true;
  }
  // The columns of an effect: given on the command line or named in a CSV header. The header
  // is written before any JSON line is read, so there the command line alone decides.
  const auto named = [&](Key key) {
    if (options.defaults[key]) return true;
    if (!reader) return false;
    const std::vector<Key>& columns = reader->columns();
    return std::find(columns.begin(), columns.end(), key) != columns.end();
  };
  settings.horizontal_column = named(Key::look_angle);
  settings.spin_drift_column = named(Key::twist);
  settings.lead_columns = named(Key::target_speed);
  settings.mark_column = named(Key::marks) || named(Key::energy_floor);
  return settings;
}

// The run of checked options: the command line's case resolved, the cases file and the output
// opened, every case computed and written. The exit status; ends the process by the signal
// instead when a hang-up or SIGTERM stopped it, or when stdout is a pipe nobody reads.
int run(const CommandLine& options, const RunPlan& plan) {
  DragLibrary library(drag_search_path(std::getenv("KOVALT_TABLES"), shipped_tables_dir()));
  // The command line's own values are checked first, so a bad one stops the run before any
  // output: alone, or as the defaults of a cases file (whose cells may complete them).
  auto resolved = resolve(options.defaults, !options.cases);
  if (auto* error = std::get_if<UsageError>(&resolved))
    return usage_error(usage_message(*error, ""));
  const ResolvedCase& command_case = std::get<ResolvedCase>(resolved);
  const auto command_table = library.get(command_case.drag());
  if (const auto* why = std::get_if<std::string>(&command_table)) {
    const Key key = drag_key(command_case.drag());
    if (command_case.drag_is_curve && why->starts_with(command_case.drag().name + ":"))
      return usage_error(usage_message(UsageError{"", "", *why, {}}, ""));
    return usage_error(usage_message(
        UsageError{std::string(spec_of(key).name), command_case.drag().name, *why, {}}, ""));
  }

  if (options.write_drag_curve) {
    auto table = case_table(command_case, options.defaults, library);
    if (auto* error = std::get_if<UsageError>(&table))
      return usage_error(usage_message(*error, ""));
    if (auto error = write_file(*options.write_drag_curve,
                                format_drag_curve(*std::get<CaseTable>(table).table))) {
      StderrDiagnostics{}.line(*error);
      return EXIT_FAILED;
    }
  }

  OpenedCases cases;
  if (options.cases) {
    auto opened = open_cases(*options.cases);
    if (auto* message = std::get_if<std::string>(&opened)) return usage_error(*message);
    cases = std::move(std::get<OpenedCases>(opened));
  }
  std::unique_ptr<OutputFormat> format =
      (*plan.factory)(format_settings(options, plan, command_case, cases.reader.get()));

  std::optional<OutputFile> file;
  if (options.output) {
    const mode_t umask_bits = ::umask(0);
    ::umask(umask_bits);
    auto opened = OutputFile::open(*options.output, cases.fd, umask_bits);
    if (auto* message = std::get_if<std::string>(&opened)) return usage_error(*message);
    file.emplace(std::move(std::get<OutputFile>(opened)));
  }
  const int out_fd = file ? file->fd() : 1;
  Sink sink(out_fd, file ? "'" + *options.output + "'" : "standard output");
  install_interrupt_handler();
  // On the terminal that shows the output, a progress line would break into its lines.
  const bool show_progress =
      cases.reader && !options.no_progress && ::isatty(2) == 1 && ::isatty(out_fd) != 1;
  Progress progress(show_progress,
                    show_progress ? file_reading(cases.fd, *cases.reader) : std::nullopt);
  StderrDiagnostics diagnostics;
  RunSettings settings;
  settings.jobs = plan.jobs;
  settings.file_name = cases.name;
  settings.interrupted = &interrupted;
  // A note for the one who watches, not for a log.
  settings.subsonic_notes = ::isatty(2) == 1;
  Runner runner(options.defaults, library, *format, sink, progress, diagnostics, settings);
  const RunEnd end = cases.reader ? runner.run(*cases.reader) : runner.run_single();

  int status = end.status;
  if (file && end.complete) {
    if (const auto error = file->commit()) {
      diagnostics.line(*error);
      if (status == EXIT_OK) status = EXIT_FAILED;
    }
  } else if (file) {
    file->discard();
  }
  if (sink.error() == EPIPE) end_by(SIGPIPE);
  if (const int signal = stop_signal.load(); signal != 0 && signal != SIGINT) end_by(signal);
  return status;
}

}  // namespace

int run_command_line(int argc, char** argv) {
  CommandLine options;
  if (const std::optional<int> status = parse_command_line(argc, argv, options)) return *status;
  if (options.truing) return run_truing(options.defaults, *options.truing);
  const auto plan = check_options(options);
  if (const auto* message = std::get_if<std::string>(&plan)) return usage_error(*message);
  return run(options, std::get<RunPlan>(plan));
}

}  // namespace kv::rangecard
