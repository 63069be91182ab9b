#include "rangecard/cli.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/output/fd_output.hpp"
#include "kovalt/drag_table.hpp"
#include "rangecard/case_file.hpp"
#include "rangecard/case_options.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/formats.hpp"
#include "rangecard/progress.hpp"
#include "rangecard/runner.hpp"

namespace kv::rangecard {

namespace {

constexpr std::string_view VERSION = "rangecard 4.1";

std::atomic<bool> interrupted{false};

extern "C" void on_interrupt(int) {
  interrupted.store(true);
}

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for input returns
  sigaction(SIGINT, &action, nullptr);
}

int usage_error(const std::string& message) {
  std::cerr << "rangecard: " << message << '\n';
  return EXIT_USAGE;
}

std::string group_of(Key key) {
  if (is_effect_key(key)) return "Beyond a level shot (each off unless given)";
  if (key >= Key::altitude) return "Field conditions (in place of --density-ratio)";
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

}  // namespace

int run_command_line(int argc, char** argv) {
  CLI::App app{
      "rangecard computes range tables of small-arms trajectories with Kovalt's engine: one case\n"
      "from options, or one case per row of a CSV or JSON Lines file, written as the dialogue's\n"
      "table or printer copy, or as CSV, JSON or JSON Lines.",
      "rangecard"};
  app.get_formatter()->column_width(34);
  app.footer(std::string(FOOTER));
  app.set_version_flag("--version", std::string(VERSION));

  CaseTexts defaults;
  for (const KeySpec& entry : key_specs()) {
    const std::string name = "--" + std::string(entry.name);
    const Key key = entry.key;
    if (entry.flag) {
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
  std::string format_name = "table";
  std::string output;
  std::string cases;
  std::string jobs_text;
  bool no_progress = false;
  bool crlf = false;
  const std::string output_group = "Output";
  std::string size_text;
  bool ascii = false;
  std::string format_names;
  for (const auto& [name, make] : formats())
    format_names += (format_names.empty() ? "" : ", ") + std::string(name);
  app.add_option("--format", format_name, format_names + " (table)")
      ->type_name("F")
      ->group(output_group);
  app.add_option("-o,--output", output, "write there instead of standard output")
      ->type_name("FILE")
      ->group(output_group);
  app.add_flag("--crlf", crlf, "text: keep the printer copy's CR LF line ends")
      ->group(output_group);
  app.add_option("--size", size_text, "svg, html: the chart's width and height in pixels (800x500)")
      ->type_name("WxH")
      ->group(output_group);
  app.add_flag("--ascii", ascii, "plot: plain ASCII instead of braille characters")
      ->group(output_group);
  const std::string many_group = "Many cases";
  app.add_option("--cases", cases,
                 "CSV rows under a header of option names, or JSON lines; - for stdin")
      ->type_name("FILE")
      ->group(many_group);
  app.add_option("-j,--jobs", jobs_text, "cases computed at once (the number of cores)")
      ->type_name("N")
      ->group(many_group);
  app.add_flag("--no-progress", no_progress,
               "no progress line (else on a terminal for runs over 1 s)")
      ->group(many_group);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    std::cout << app.help();
    return EXIT_OK;
  } catch (const CLI::CallForVersion&) {
    std::cout << VERSION << '\n';
    return EXIT_OK;
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }

  const FormatFactory* factory = find_format(format_name);
  if (factory == nullptr) {
    return usage_error("--format '" + format_name + "': unknown format (" + format_names + ")");
  }
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (!jobs_text.empty() || app.count("--jobs") > 0) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(jobs_text.c_str(), &end, 10);
    if (jobs_text.empty() || *end != '\0' || errno != 0 || value < 1 || value > 1024)
      return usage_error("--jobs '" + jobs_text + "': not a whole number from 1 to 1024");
    jobs = static_cast<int>(value);
  }
  if (crlf && format_name != "text") return usage_error("--crlf: only with --format text");
  if (ascii && format_name != "plot") return usage_error("--ascii: only with --format plot");
  ChartSize chart_size;
  if (app.count("--size") > 0) {
    if (format_name != "svg" && format_name != "html")
      return usage_error("--size: only with --format svg or html");
    const auto size = parse_chart_size(size_text);
    if (!size) {
      return usage_error("--size '" + size_text + "': not WIDTHxHEIGHT in whole pixels from " +
                         std::to_string(MIN_CHART_SIZE.width) + "x" +
                         std::to_string(MIN_CHART_SIZE.height) + " to " +
                         std::to_string(MAX_CHART_SIDE) + "x" + std::to_string(MAX_CHART_SIDE));
    }
    chart_size = *size;
  }

  DragLibrary library(drag_search_path(std::getenv("KOVALT_TABLES"), shipped_tables_dir()));
  // The command line's own values are checked first, so a bad one stops the run before any
  // output: alone, or as the defaults of a cases file (whose cells may complete them).
  auto resolved = resolve(defaults, app.count("--cases") == 0);
  if (auto* error = std::get_if<UsageError>(&resolved))
    return usage_error(usage_message(*error, ""));
  const ResolvedCase& command_case = std::get<ResolvedCase>(resolved);
  const auto command_table = library.get(command_case.drag());
  if (const auto* why = std::get_if<std::string>(&command_table)) {
    const Key key = command_case.drag().is_file ? Key::drag_file : Key::drag;
    return usage_error(usage_message(
        UsageError{std::string(spec_of(key).name), command_case.drag().name, *why, {}}, ""));
  }

  std::unique_ptr<CaseReader> reader;
  int cases_fd = -1;
  std::string cases_name;
  if (app.count("--cases") > 0) {
    if (cases == "-") {
      cases_fd = 0;
      cases_name = "stdin";
    } else {
      cases_fd = ::open(cases.c_str(), O_RDONLY | O_CLOEXEC);
      if (cases_fd < 0) return usage_error("--cases '" + cases + "': " + std::strerror(errno));
      cases_name = cases;
    }
    try {
      reader = std::make_unique<CaseReader>(cases_fd, cases_name);
    } catch (const CaseFileError& error) {
      return usage_error(error.message);
    } catch (const std::system_error& error) {
      return usage_error("--cases '" + cases + "': " + error.what());
    }
  }

  FormatSettings settings;
  settings.csv_unit = command_case.record.physics.unit;
  settings.crlf = crlf;
  settings.chart_size = chart_size;
  settings.ascii = ascii;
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
    if (defaults[key]) return true;
    if (!reader) return false;
    const std::vector<Key>& columns = reader->columns();
    return std::find(columns.begin(), columns.end(), key) != columns.end();
  };
  settings.horizontal_column = named(Key::look_angle);
  settings.spin_drift_column = named(Key::twist);
  std::unique_ptr<OutputFormat> format = (*factory)(settings);

  int out_fd = 1;
  if (!output.empty()) {
    out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0) return usage_error("--output '" + output + "': " + std::strerror(errno));
  }
  Sink sink(out_fd);
  install_interrupt_handler();
  const bool show_progress = reader && !no_progress && ::isatty(2) == 1;
  Progress progress(show_progress, show_progress ? file_reading(cases_fd, *reader) : std::nullopt);
  RunSettings run;
  run.jobs = jobs;
  run.file_name = cases_name;
  run.interrupted = &interrupted;
  Runner runner(defaults, library, *format, sink, progress, run);
  const int status = reader ? runner.run(*reader) : runner.run_single();
  if (out_fd != 1 && ::close(out_fd) != 0) {
    std::cerr << "rangecard: --output '" << output << "': " << std::strerror(errno) << '\n';
    return status == EXIT_OK ? EXIT_FAILED : status;
  }
  return status;
}

}  // namespace kv::rangecard
