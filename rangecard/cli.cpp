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
#include <fstream>
#include <map>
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
#include "rangecard/profile.hpp"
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
    "Values may carry a unit (\"800 m/s\", \"1000m\"); a bare number is in the unit shown,\n"
    "or with --units metric in the metric one (m/s, cm, m/s, C, hPa, m, g).\n"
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

// The texts of the options other than a case's, by name without dashes: a flag given on the
// command line is "", one from a profile its yes/no text.
using RunTexts = std::map<std::string, Cell, std::less<>>;

// What the command line and its profiles say, as parsed: nothing checked beyond the syntax.
struct CommandLine {
  CaseTexts defaults;                 // the case options, the defaults of every case
  RunTexts run;                       // every other option
  std::vector<std::string> profiles;  // --profile, in order; the origins of their texts
  std::optional<std::string> save_profile;
  std::optional<TruingOptions> truing;  // `rangecard true`
};

// The options of the run, beyond the case's and the units', in the order of the help.
struct RunOption {
  std::string_view names;  // as CLI11 takes them
  std::string_view name;   // the long name without dashes: the key of RunTexts and of profiles
  bool flag;
  std::string_view value_name;
  std::string_view help;
  std::string_view group;
};
constexpr std::string_view OUTPUT_GROUP = "Output";
constexpr std::string_view UNITS_GROUP = "Units (every format but text; a profile may hold them)";
constexpr std::string_view MANY_GROUP = "Many cases";
constexpr std::string_view PROFILE_GROUP = "Profiles";
constexpr RunOption RUN_OPTIONS[] = {
    {"--format", "format", false, "F", "", OUTPUT_GROUP},
    {"-o,--output", "output", false, "FILE", "write there instead of standard output",
     OUTPUT_GROUP},
    {"--crlf", "crlf", true, "", "text: keep the printer copy's CR LF line ends", OUTPUT_GROUP},
    {"--size", "size", false, "WxH", "svg, html: the chart's width and height in pixels (800x500)",
     OUTPUT_GROUP},
    {"--ascii", "ascii", true, "", "plot: plain ASCII instead of braille characters", OUTPUT_GROUP},
    {"--card-size", "card-size", false, "SIZE",
     "html: a dope card of that size, one page a case: 3x5in, 4x6in, a6, a7, scope-cap, or WxH "
     "in in, cm or mm (none)",
     OUTPUT_GROUP},
    {"--write-drag-curve", "write-drag-curve", false, "FILE",
     "write the case's drag curve there (Mach,CD), that of several BCs included", OUTPUT_GROUP},
    {"--cases", "cases", false, "FILE",
     "CSV rows under a header of option names, or JSON lines; - for stdin", MANY_GROUP},
    {"-j,--jobs", "jobs", false, "N", "cases computed at once (the number of cores)", MANY_GROUP},
    {"--no-progress", "no-progress", true, "",
     "no progress line (else on a terminal for runs over 1 s)", MANY_GROUP},
};

bool is_run_option(std::string_view name) {
  for (const RunOption& option : RUN_OPTIONS) {
    if (option.name == name) return true;
  }
  for (const UnitOption& option : unit_options()) {
    if (option.name == name) return true;
  }
  return false;
}

const Cell* given(const CommandLine& options, std::string_view name) {
  const auto found = options.run.find(name);
  return found == options.run.end() ? nullptr : &found->second;
}

// How a message names a given option: "--size '10x10'" from the command line (a flag without
// a value), "FILE:LINE: size '10x10'" from a profile.
std::string named(std::string_view name, const Cell& cell, bool flag = false) {
  if (cell.origin.file == nullptr) {
    return "--" + std::string(name) + (flag ? std::string() : " '" + cell.text + "'");
  }
  return *cell.origin.file + ":" + std::to_string(cell.origin.line) + ": " + std::string(name) +
         " '" + cell.text + "'";
}

// Whether a flag is on: given on the command line, or set to a yes in a profile. Nothing for a
// text that is no yes or no.
std::optional<bool> flag_value(const Cell& cell) {
  const std::string& text = cell.text;
  if (text.empty() || text == "1" || text == "true" || text == "yes" || text == "y") return true;
  if (text == "0" || text == "false" || text == "no" || text == "n") return false;
  return std::nullopt;
}

// The run that checked options ask for.
struct RunPlan {
  std::string format;
  const FormatFactory* factory = nullptr;
  int jobs = 1;
  ChartSize chart_size{};
  std::optional<CardSize> card_size;
  OutputUnits units;
  bool crlf = false;
  bool ascii = false;
  bool no_progress = false;
  std::optional<std::string> output;
  std::optional<std::string> cases;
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
      "from options, or one case per row of a CSV or JSON Lines file, written as the shooter's\n"
      "dope table, the dialogue's table or printer copy, as CSV, JSON or JSON Lines, or drawn.",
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

  RunTexts& run = options.run;
  const auto add_run_option = [&](const RunOption& option, std::string help) {
    const std::string name(option.name);
    if (option.flag) {
      app.add_flag_callback(
             std::string(option.names),
             [&run, name] {
               run[name] = Cell{"", {}};
             },
             help)
          ->group(std::string(option.group));
      return;
    }
    app.add_option_function<std::string>(
           std::string(option.names),
           [&run, name](const std::string& value) {
             run[name] = Cell{value, {}};
           },
           help)
        ->type_name(std::string(option.value_name))
        ->group(std::string(option.group));
  };
  for (const RunOption& option : RUN_OPTIONS) {
    if (option.group == MANY_GROUP) continue;
    add_run_option(option, option.name == "format"
                               ? format_list() + " (dope on a terminal, else table)"
                               : std::string(option.help));
  }
  for (const UnitOption& unit : unit_options()) {
    const std::string names = "--" + std::string(unit.name);
    add_run_option({names, unit.name, false, unit.value_name, unit.help, UNITS_GROUP},
                   std::string(unit.help));
  }
  for (const RunOption& option : RUN_OPTIONS) {
    if (option.group == MANY_GROUP) add_run_option(option, std::string(option.help));
  }
  app.add_option("--profile", options.profiles,
                 "read options from FILE (name = value lines); several stack, the later over "
                 "the earlier, the command line over all")
      ->type_name("FILE")
      ->take_all()
      ->group(std::string(PROFILE_GROUP));
  std::string save;
  app.add_option("--save-profile", save, "write the case's options and units to FILE")
      ->type_name("FILE")
      ->group(std::string(PROFILE_GROUP));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return write_text(app.help());
  } catch (const CLI::CallForVersion&) {
    return write_text(std::string(VERSION) + "\n");
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }
  if (app.count("--save-profile") > 0) options.save_profile = save;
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

// The profiles read in order under the command line: a case option of a later profile over an
// earlier one's, and the command line's over them all, as a cases file's cells go over the
// command line's (so that --meters takes the place of a profile's yards); the other options
// the same way. The usage-error line when a profile cannot be read, holds a line that is no
// option, or names an option that cannot be in one.
std::optional<std::string> apply_profiles(CommandLine& options) {
  CaseTexts layered;
  RunTexts from_profiles;
  for (const std::string& path : options.profiles) {
    std::ifstream file(path);
    if (!file) return "--profile '" + path + "': " + std::strerror(errno);
    const auto read = read_profile(file);
    if (const auto* fault = std::get_if<ProfileFault>(&read)) {
      return path + (fault->line > 0 ? ":" + std::to_string(fault->line) : std::string()) + ": " +
             fault->reason;
    }
    CaseTexts layer;
    for (const ProfileEntry& entry : std::get<std::vector<ProfileEntry>>(read)) {
      const Cell cell{entry.value, Origin{entry.line, 0, &path}};
      const std::string where = path + ":" + std::to_string(entry.line) + ": ";
      if (const std::optional<Key> key = key_named(entry.name)) {
        layer[*key] = cell;
      } else if (is_run_option(entry.name)) {
        from_profiles[entry.name] = cell;
      } else if (entry.name == "profile" || entry.name == "save-profile") {
        return where + "'" + entry.name + "' cannot be given in a profile";
      } else {
        return where + "'" + entry.name + "' is not an option of rangecard";
      }
    }
    layered = merge(layered, layer);
  }
  options.defaults = merge(layered, options.defaults);
  for (auto& [name, cell] : from_profiles)
    options.run.try_emplace(name, std::move(cell));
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
// `terminal`: standard output is a terminal, where the default format is the dope table.
std::variant<RunPlan, std::string> check_options(const CommandLine& options, bool terminal) {
  RunPlan plan;
  for (const RunOption& option : RUN_OPTIONS) {
    const Cell* cell = given(options, option.name);
    if (!option.flag || cell == nullptr) continue;
    const std::optional<bool> on = flag_value(*cell);
    if (!on) return named(option.name, *cell) + ": not a yes/no value (1, 0, true, false, yes, no)";
    bool& target = option.name == "crlf"    ? plan.crlf
                   : option.name == "ascii" ? plan.ascii
                                            : plan.no_progress;
    target = *on;
  }
  if (const Cell* output = given(options, "output")) plan.output = output->text;
  if (const Cell* cases = given(options, "cases")) plan.cases = cases->text;

  const Cell* format = given(options, "format");
  plan.format = format ? format->text : terminal && !plan.output ? "dope" : "table";
  plan.factory = find_format(plan.format);
  if (plan.factory == nullptr)
    return named("format", *format) + ": unknown format (" + format_list() + ")";
  plan.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (const Cell* jobs = given(options, "jobs")) {
    const std::optional<int> count = parse_jobs(jobs->text);
    if (!count) return named("jobs", *jobs) + ": not a whole number from 1 to 1024";
    plan.jobs = *count;
  }
  if (plan.crlf && plan.format != "text")
    return named("crlf", *given(options, "crlf"), true) + ": only with --format text";
  if (plan.ascii && plan.format != "plot")
    return named("ascii", *given(options, "ascii"), true) + ": only with --format plot";
  if (const Cell* size = given(options, "size")) {
    if (plan.format != "svg" && plan.format != "html")
      return named("size", *size, size->origin.file == nullptr) +
             ": only with --format svg or html";
    const auto chart = parse_chart_size(size->text);
    if (!chart) {
      return named("size", *size) + ": not WIDTHxHEIGHT in whole pixels from " +
             std::to_string(MIN_CHART_SIZE.width) + "x" + std::to_string(MIN_CHART_SIZE.height) +
             " to " + std::to_string(MAX_CHART_SIDE) + "x" + std::to_string(MAX_CHART_SIDE);
    }
    plan.chart_size = *chart;
  }
  if (const Cell* card = given(options, "card-size")) {
    if (plan.format != "html")
      return named("card-size", *card, card->origin.file == nullptr) + ": only with --format html";
    plan.card_size = parse_card_size(card->text);
    if (!plan.card_size) {
      return named("card-size", *card) +
             ": not a card size (3x5in, 4x6in, a6, a7, scope-cap, or WxH in in, cm or mm, "
             "from 1.5x1in to 8.5x11in)";
    }
  }
  UnitTexts unit_texts;
  for (std::size_t k = 0; k < unit_options().size(); ++k) {
    if (const Cell* cell = given(options, unit_options()[k].name)) unit_texts[k] = cell->text;
  }
  auto units = output_units(unit_texts);
  if (const auto* error = std::get_if<UnitError>(&units))
    return named(error->option, *given(options, error->option)) + ": " + error->reason;
  plan.units = std::get<OutputUnits>(units);
  if (const Cell* curve = given(options, "write-drag-curve")) {
    if (plan.cases)
      return named("write-drag-curve", *curve) + ": not with --cases (one case's curve)";
    if (curve->text.empty()) return named("write-drag-curve", *curve) + ": no file name";
  }
  if (plan.output && plan.output->empty()) {
    const Cell& output = *given(options, "output");
    return (output.origin.file == nullptr ? std::string("--output ''") : named("output", output)) +
           ": no file name (leave the option out for standard output)";
  }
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
  settings.crlf = plan.crlf;
  settings.chart_size = plan.chart_size;
  settings.card_size = plan.card_size;
  settings.ascii = plan.ascii;
  settings.units = plan.units;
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

// Writes the case options and the unit options (the command line's over its profiles) to
// `path` as a profile, in the order of the help; a bare number with the unit it was taken in,
// so that the profile means the same case whatever --units reads it. `range_unit`: of the
// case. The exit status when that failed, with its line on stderr.
std::optional<int> save_profile(const CommandLine& options, RangeUnit range_unit,
                                const std::string& path) {
  std::vector<std::pair<std::string, std::string>> saved;
  const CaseTexts& texts = options.defaults;
  for (const KeySpec& entry : key_specs()) {
    const std::optional<Cell>& cell = texts[entry.key];
    // The range unit, which --units would choose otherwise.
    if (entry.key == Key::yards && !texts[Key::yards] && !texts[Key::meters]) {
      saved.emplace_back(range_unit == RangeUnit::yards ? "yards" : "meters", "true");
      continue;
    }
    if (!cell) continue;
    std::string text = entry.flag && cell->text.empty() ? std::string("true") : cell->text;
    const std::string_view unit =
        bare_unit(quantity_of(entry.key), options.defaults.units, range_unit);
    const std::size_t first = text.find_first_not_of(" \t");
    if (!unit.empty() && first != std::string::npos) {
      const std::size_t end = first + number_length(std::string_view(text).substr(first));
      if (end > first && text.find_first_not_of(" \t", end) == std::string::npos)
        text = text.substr(first, end - first) + " " + std::string(unit);
    }
    saved.emplace_back(std::string(entry.name), std::move(text));
  }
  for (const UnitOption& unit : unit_options()) {
    if (const Cell* cell = given(options, unit.name))
      saved.emplace_back(std::string(unit.name), cell->text);
  }
  auto text = profile_text(saved);
  if (const auto* unwritable = std::get_if<Unwritable>(&text)) {
    return usage_error("--save-profile '" + path + "': the value of " + unwritable->name +
                       " cannot be written to a profile so that it reads back the same");
  }
  const std::string body = "# rangecard profile: read it back with --profile " + path + "\n" +
                           std::get<std::string>(text);
  const mode_t umask_bits = ::umask(0);
  ::umask(umask_bits);
  auto opened = OutputFile::open(path, -1, umask_bits);
  if (const auto* message = std::get_if<std::string>(&opened))
    return usage_error("--save-profile: " + *message);
  OutputFile& file = std::get<OutputFile>(opened);
  if (!write_fully(file.fd(), body.data(), body.size())) {
    StderrDiagnostics{}.line("--save-profile '" + path + "': " + std::strerror(errno));
    return EXIT_FAILED;
  }
  if (const auto error = file.commit()) {
    StderrDiagnostics{}.line(*error);
    return EXIT_FAILED;
  }
  return std::nullopt;
}

// The run of checked options: the command line's case resolved, the cases file and the output
// opened, every case computed and written. The exit status; ends the process by the signal
// instead when a hang-up or SIGTERM stopped it, or when stdout is a pipe nobody reads.
int run(const CommandLine& options, const RunPlan& plan) {
  DragLibrary library(drag_search_path(std::getenv("KOVALT_TABLES"), shipped_tables_dir()));
  // The command line's own values are checked first, so a bad one stops the run before any
  // output: alone, or as the defaults of a cases file (whose cells may complete them).
  auto resolved = resolve(options.defaults, !plan.cases);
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

  if (const Cell* curve = given(options, "write-drag-curve")) {
    auto table = case_table(command_case, options.defaults, library);
    if (auto* error = std::get_if<UsageError>(&table))
      return usage_error(usage_message(*error, ""));
    if (auto error =
            write_file(curve->text, format_drag_curve(*std::get<CaseTable>(table).table))) {
      StderrDiagnostics{}.line(*error);
      return EXIT_FAILED;
    }
  }

  if (options.save_profile) {
    if (const auto error =
            save_profile(options, command_case.record.physics.unit, *options.save_profile))
      return *error;
  }

  OpenedCases cases;
  if (plan.cases) {
    auto opened = open_cases(*plan.cases);
    if (auto* message = std::get_if<std::string>(&opened)) return usage_error(*message);
    cases = std::move(std::get<OpenedCases>(opened));
  }
  std::unique_ptr<OutputFormat> format =
      (*plan.factory)(format_settings(options, plan, command_case, cases.reader.get()));

  std::optional<OutputFile> file;
  if (plan.output) {
    const mode_t umask_bits = ::umask(0);
    ::umask(umask_bits);
    auto opened = OutputFile::open(*plan.output, cases.fd, umask_bits);
    if (auto* message = std::get_if<std::string>(&opened)) return usage_error(*message);
    file.emplace(std::move(std::get<OutputFile>(opened)));
  }
  const int out_fd = file ? file->fd() : 1;
  Sink sink(out_fd, file ? "'" + *plan.output + "'" : "standard output");
  install_interrupt_handler();
  // On the terminal that shows the output, a progress line would break into its lines.
  const bool show_progress =
      cases.reader && !plan.no_progress && ::isatty(2) == 1 && ::isatty(out_fd) != 1;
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
  if (const auto message = apply_profiles(options)) return usage_error(*message);
  if (options.truing) return run_truing(options.defaults, *options.truing);
  const auto plan = check_options(options, ::isatty(1) == 1);
  if (const auto* message = std::get_if<std::string>(&plan)) return usage_error(*message);
  options.defaults.units = std::get<RunPlan>(plan).units.system;
  return run(options, std::get<RunPlan>(plan));
}

}  // namespace kv::rangecard
