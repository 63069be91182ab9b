// Draws pictures of cases given as key=value lists, for the end-to-end tests of the pictures:
//   picture_driver svg|html|plot|ascii|rows [WxH] 'id=168 SMK,drag=G7,velocity=2650' ...
// No argument after the format draws the default case. "rows" writes each case's rows as
// "case range height deflection velocity time" at full precision.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/trajectory.hpp"
#include "rangecard/pictures.hpp"

namespace {

using kv::rangecard::CaseReport;

// Passed to compute_trajectory as its observer, this appends each row and state it is handed to
// the report, in the order they come. It holds the report by reference, so the report must outlive
// it; in compute() both are locals and the report is declared first.
class Collector : public kv::TrajectoryObserver {
 public:
  explicit Collector(CaseReport& report) : report_(report) {}
  void row(const kv::TrajectoryRow& row) override { report_.rows.push_back(row); }
  void state(const kv::FlightState& state) override { report_.states.push_back(state); }

 private:
  CaseReport& report_;
};

// Items apply from left to right, so a repeated key overwrites the earlier value, and a key not
// given keeps the default of CaseReport. With "id=168 SMK,drag=G7" the first pass takes "id=168
// SMK" and leaves "drag=G7", and the second leaves nothing. A value cannot hold a comma, as there
// is no quoting.
CaseReport compute(int number, std::string_view spec) {
  CaseReport report;
  report.number = number;
  while (!spec.empty()) {
    const std::size_t comma = spec.find(',');
    const std::string_view item = spec.substr(0, comma);
    // The last item has no comma and must empty the list explicitly: npos + 1 wraps to 0, so
    // substr would return the same text again and the loop would not end.
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    const std::size_t eq = item.find('=');
    const std::string key(item.substr(0, eq));
    // Without '=' the whole item is the key and the value is empty, which lets "meters" stand
    // alone as a flag.
    const std::string value(eq == std::string_view::npos ? "" : item.substr(eq + 1));
    kv::TrajectoryInputs& in = report.inputs;
    // Converted for every item but used by the numeric keys only; text that starts with no number
    // gives 0.
    const double v = std::atof(value.c_str());
    if (key == "id")
      report.id = value;
    else if (key == "drag")
      report.drag_type = value;
    else if (key == "meters")
      in.unit = kv::RangeUnit::meters;
    else if (key == "velocity")
      in.muzzle_velocity = v;
    else if (key == "bc")
      in.ballistic_coefficient = v;
    else if (key == "sight")
      in.sight_height = v;
    else if (key == "to")
      in.max_range = v;
    else if (key == "step")
      in.print_interval = v;
    else if (key == "zero")
      in.match_range = v;
    else if (key == "zero-height")
      in.match_height = v;
    else if (key == "cross-wind")
      in.cross_wind = v;
    else if (key == "weight")
      report.weight_gr = v;
    else {
      std::fprintf(stderr, "picture_driver: unknown key %s\n", key.c_str());
      std::exit(2);
    }
  }
  // Loaded after the whole list is read, so drag= may stand anywhere in it.
  const kv::DragTable table = kv::load_drag_table(kv::find_drag_file(
      report.drag_type, kv::drag_search_path(nullptr, kv::shipped_tables_dir())));
  Collector collector(report);
  try {
    report.result = kv::compute_trajectory(report.inputs, table, collector);
  } catch (const kv::Error& e) {
    // Rows and states collected before the throw are dropped, so a failed case carries its error
    // and no partial curve.
    report.error = e;
    report.rows.clear();
    report.states.clear();
  }
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: picture_driver svg|html|plot|ascii|rows [WxH] [CASE...]\n");
    return 2;
  }
  const std::string format = argv[1];
  kv::rangecard::ChartSize size;
  int first = 2;
  // "800x600" converts two numbers and the cases start at argv[3]. A case such as "id=a" converts
  // none, leaves the size at its default and is itself the first case. Numbering counts from
  // `first`, so it starts at 1 either way.
  if (argc > 2 && std::sscanf(argv[2], "%dx%d", &size.width, &size.height) == 2) first = 3;
  std::vector<CaseReport> cases;
  for (int i = first; i < argc; ++i)
    cases.push_back(compute(i - first + 1, argv[i]));
  if (cases.empty()) cases.push_back(compute(1, ""));
  std::string out;
  if (format == "svg")
    out = kv::rangecard::svg_chart(cases, size);
  else if (format == "html")
    out = kv::rangecard::html_card(cases, size);
  else if (format == "plot")
    out = kv::rangecard::terminal_plot(cases, false);
  else if (format == "ascii")
    out = kv::rangecard::terminal_plot(cases, true);
  else if (format == "rows") {
    char line[256];
    for (const CaseReport& c : cases) {
      for (const kv::TrajectoryRow& r : c.rows) {
        // 17 significant digits bring a double back exactly. Each value takes at most 24
        // characters, so the line fits the buffer with room to spare.
        std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g %.17g %.17g\n", c.number, r.range,
                      r.height, r.deflection, r.velocity, r.time);
        out += line;
      }
    }
  } else {
    std::fprintf(stderr, "picture_driver: unknown format %s\n", format.c_str());
    return 2;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
