// Height against range for the terminal: braille dots (two by four to a character cell) in
// Unicode, one character per cell in ASCII. Every line fits in 80 columns and the whole plot
// in 24 lines, so it shows on the smallest terminal without wrapping or scrolling.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rangecard/chart_scale.hpp"
#include "rangecard/picture_case.hpp"
#include "rangecard/pictures.hpp"
#include "rangecard/terminal_canvas.hpp"

namespace kv::rangecard {

namespace {

constexpr int MAX_COLUMNS = 80;
constexpr int MAX_LINES = 24;
constexpr int LABEL_WIDTH = 7;  // y tick labels, right-aligned
constexpr int END_MARGIN = 2;   // room for the case numbers at the curves' ends
constexpr int PLOT_WIDTH = MAX_COLUMNS - LABEL_WIDTH - 1 - END_MARGIN;
constexpr int MAX_LEGEND_LINES = 3;
constexpr std::array<char, 7> ASCII_MARKS = {'*', 'o', '+', 'x', '#', '%', '@'};
// A state laid back between the vertices a plot of several cases keeps moves less than this
// many dots; in a plot of the case alone it stays on its own dot.
constexpr double LAY_BACK_TOLERANCE_DOTS = 0.0001;

std::string pad_left(const std::string& s, int width) {
  const int n = text_length(s);
  return n >= width ? s : std::string(width - n, ' ') + s;
}

// The plot's rows and scales: range and height to dots and to rows.
struct PlotGrid {
  int rows = 0;
  int dots_x = 0, dots_y = 0;
  Axis x_axis, y_axis;
  int rows_per_step = 2;  // the height's tick labels are this many rows apart, from the top row
  LinearScale to_dx, to_dy, to_row;
};

// The height axis: its top row on a whole step at or over the highest value, a tick label every
// `rows_per_step` rows down from it (2 to 5, so that there are labels enough to read the plot
// by), so that the labels are evenly spaced round values and the line of sight, at a whole
// step, falls on a row of its own. Of the steps and spacings that take in the lowest value, the
// one with the most rows to a unit of height.
void height_axis(PlotGrid& g, double y_lo, double y_hi) {
  if (!(y_hi > y_lo)) y_lo -= 0.5, y_hi += 0.5;
  constexpr int MOST_ROWS_PER_STEP = 5;
  const int spans = g.rows - 1;  // from the top row to the bottom one
  const int most = std::max(2, std::min(MOST_ROWS_PER_STEP, spans / 2));
  double best = 0;
  for (double step = nice_step(y_hi - y_lo, spans); best == 0 || step <= (y_hi - y_lo) * 4;
       step = nice_step(step * 1.5, 1)) {
    const double top = std::ceil(y_hi / step - 1e-9) * step;
    // The most rows a step can take with the lowest value still on the plot.
    const double fits = std::floor(spans * step / (top - y_lo) + 1e-9);
    const int per_step = static_cast<int>(std::min<double>(fits, most));
    if (per_step < 2) continue;
    const double rows_per_unit = per_step / step;
    if (rows_per_unit > best) {
      best = rows_per_unit;
      g.rows_per_step = per_step;
      g.y_axis = {top - spans * step / per_step, top, step};
    }
  }
}

PlotGrid grid_of(double x_hi, double y_lo, double y_hi, int legend_lines, bool ascii) {
  PlotGrid g;
  g.rows = MAX_LINES - 4 - legend_lines;
  g.dots_x = PLOT_WIDTH * (ascii ? 1 : 2);
  g.dots_y = g.rows * (ascii ? 1 : 4);
  height_axis(g, y_lo, y_hi);
  g.x_axis = nice_axis(0, x_hi, 5, false);
  g.to_dx = {0, x_hi, 0, static_cast<double>(g.dots_x - 1)};
  // A row's value is at the middle of its cell's dots.
  const double mid = ascii ? 0 : 1.5;
  g.to_dy = {g.y_axis.hi, g.y_axis.lo, mid, static_cast<double>(g.dots_y - 1) - mid};
  g.to_row = {g.y_axis.hi, g.y_axis.lo, 0, static_cast<double>(g.rows - 1)};
  return g;
}

// One legend entry per load, as many to a line as fit, on at most three lines.
std::vector<std::string> legend_of(const std::vector<const PictureCase*>& drawn, bool ascii,
                                   const OutputUnits& units) {
  std::vector<std::string> legend;
  if (drawn.size() <= 1) return legend;
  std::string lineup;
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const CaseReport& r = drawn[k]->report;
    const std::string entry =
        std::to_string(k + 1) + (ascii ? std::string(" ") + ASCII_MARKS[k % 7] : "") + " " +
        truncate_text(r.record.projectile_id, 22) + " (" + r.record.drag_type + " " +
        short_fixed(shown_value(r.record.physics.muzzle_velocity_fps, units.velocity), 0) + ")";
    if (!lineup.empty() && text_length(lineup) + 3 + text_length(entry) > MAX_COLUMNS) {
      legend.push_back(lineup);
      lineup.clear();
    }
    lineup += (lineup.empty() ? "" : "   ") + entry;
  }
  legend.push_back(truncate_text(lineup, MAX_COLUMNS));
  if (legend.size() > MAX_LEGEND_LINES) {
    legend.resize(MAX_LEGEND_LINES);
    legend.back() = truncate_text(legend.back() + " \xE2\x80\xA6", MAX_COLUMNS);
  }
  return legend;
}

// The curve through the dots of its states, each laid back as it is drawn; returns the row of
// the curve's end.
int draw_curve(TerminalCanvas& canvas, const PlotGrid& g, const SightCurve& curve, double to_plot,
               char mark) {
  bool have = false;
  int px = 0, py = 0;
  curve.for_each_state([&](Point state) {
    const int x = static_cast<int>(std::lround(g.to_dx(state.x * to_plot)));
    const int y = static_cast<int>(std::lround(g.to_dy(state.y)));
    if (!have)
      canvas.plot(x, y, mark);
    else if (x != px || y != py)
      canvas.line(px, py, x, y, mark);
    have = true, px = x, py = y;
  });
  return static_cast<int>(std::lround(g.to_row(curve.last().y)));
}

// Tick labels on the y axis, every rows_per_step rows from the top, each at its own value.
std::vector<std::string> y_labels_of(const PlotGrid& g) {
  std::vector<std::string> labels(g.rows);
  for (int r = 0, k = 0; r < g.rows; r += g.rows_per_step, ++k) {
    // k whole steps down from the top, itself a whole number of steps: no error builds up.
    const double whole = std::round(g.y_axis.hi / g.y_axis.step) - k;
    const double v = whole == 0 ? 0.0 : whole * g.y_axis.step;
    labels[r] = truncate_text(tick_label(v, g.y_axis.step), LABEL_WIDTH - 1);
  }
  return labels;
}

// The case numbers beside the curves' ends, moved off one another.
std::vector<std::string> end_labels_of(const std::vector<int>& end_rows, int rows) {
  std::vector<std::string> labels(rows);
  for (std::size_t k = 0; k < end_rows.size(); ++k) {
    int r = std::clamp(end_rows[k], 0, rows - 1);
    for (int d = 0; d < rows; ++d) {
      const int up = r - d, down = r + d;
      if (down < rows && labels[down].empty()) {
        r = down;
        break;
      }
      if (up >= 0 && labels[up].empty()) {
        r = up;
        break;
      }
    }
    if (labels[r].empty()) labels[r] = std::to_string(k + 1);
  }
  return labels;
}

// The range axis, ticks under round values, and the line of their labels centred on them
// where they fit.
std::pair<std::string, std::string> range_axis(const PlotGrid& g, const TerminalCanvas& canvas,
                                               bool ascii) {
  std::string axis = std::string(LABEL_WIDTH, ' ') + (ascii ? "+" : "\xE2\x94\x94");
  std::vector<bool> tick_at(PLOT_WIDTH, false);
  std::string labels(LABEL_WIDTH + 1 + PLOT_WIDTH + END_MARGIN, ' ');
  int free_from = 0;
  for (double v : tick_values(g.x_axis)) {
    const int c = canvas.column_of(static_cast<int>(std::lround(g.to_dx(v))));
    if (c < 0 || c >= PLOT_WIDTH) continue;
    tick_at[c] = true;
    const std::string text = tick_label(v, g.x_axis.step);
    const int at = std::clamp(LABEL_WIDTH + 1 + c - static_cast<int>(text.size()) / 2, 0,
                              static_cast<int>(labels.size() - text.size()));
    if (at < free_from) continue;
    labels.replace(at, text.size(), text);
    free_from = at + static_cast<int>(text.size()) + 1;
  }
  for (int c = 0; c < PLOT_WIDTH; ++c) {
    axis += tick_at[c] ? (ascii ? "+" : "\xE2\x94\xAC") : (ascii ? "-" : "\xE2\x94\x80");
  }
  while (!labels.empty() && labels.back() == ' ')
    labels.pop_back();
  return {axis, labels};
}

// The plot's lines as the terminal gets them: cut to 80 columns (in ASCII after spelling its
// characters out, which can take several), with no control character.
std::string joined(const std::vector<std::string>& lines, bool ascii) {
  std::string text;
  for (const std::string& l : lines) {
    // An id or a drag file's path could hold what moves the cursor or retitles the terminal.
    if (!ascii) {
      text += terminal_text(truncate_text(l, MAX_COLUMNS)) + "\n";
      continue;
    }
    std::string plain = to_ascii(l);
    if (plain.size() > MAX_COLUMNS) plain = plain.substr(0, MAX_COLUMNS - 3) + "...";
    text += terminal_text(plain) + "\n";
  }
  return text;
}

// The marks of the line of sight and of a zero point.
struct Marks {
  std::string sight, zero;
};
Marks marks_of(bool ascii) {
  return ascii ? Marks{"-", "Z"} : Marks{"\xC2\xB7", "\xE2\x9C\x95"};
}

// The cases drawn, all in the unit of the first.
struct Drawn {
  std::vector<const PictureCase*> cases;
  RangeUnit unit = RangeUnit::yards;
  double to_plot(const PictureCase* c) const {
    return feet_per_unit(c->report.record.physics.unit) / feet_per_unit(unit);
  }
};

// The line of sight in the blank cells of its row and the zero points over the curves;
// returns the zero ranges, each once.
std::vector<double> draw_sight_and_zeros(TerminalCanvas& canvas, const PlotGrid& g,
                                         const Drawn& drawn, const Marks& marks,
                                         const OutputUnits& units) {
  if (g.y_axis.lo <= 0 && g.y_axis.hi >= 0) {
    canvas.fill_blank(static_cast<int>(std::lround(g.to_row(0))), marks.sight);
  }
  std::vector<double> zero_ranges;
  for (const PictureCase* c : drawn.cases) {
    const CaseReport& r = c->report;
    if (!r.result.zeroing) continue;
    const double zx = r.record.physics.match_range_yd_or_m * drawn.to_plot(c);
    const std::optional<double> zy =
        drawn_offset(r.record.physics.match_height_in, r.record.physics.match_range_yd_or_m,
                     r.record.physics.unit, units.height, units.click);
    if (!zy) continue;
    canvas.put(canvas.column_of(static_cast<int>(std::lround(g.to_dx(zx)))),
               static_cast<int>(std::lround(g.to_row(*zy))), marks.zero);
    if (std::find(zero_ranges.begin(), zero_ranges.end(), zx) == zero_ranges.end()) {
      zero_ranges.push_back(zx);
    }
  }
  return zero_ranges;
}

// The plot's rows: the y tick labels, the axis, the cells and the case numbers at the ends.
std::vector<std::string> plot_rows(const PlotGrid& g, const TerminalCanvas& canvas,
                                   const std::vector<std::string>& end_labels, bool ascii) {
  const std::vector<std::string> y_labels = y_labels_of(g);
  const std::vector<std::string> cells = canvas.to_lines();
  std::vector<std::string> rows;
  for (int r = 0; r < g.rows; ++r) {
    std::string l = pad_left(y_labels[r], LABEL_WIDTH - 1) + " ";
    l += y_labels[r].empty() ? (ascii ? "|" : "\xE2\x94\x82") : (ascii ? "+" : "\xE2\x94\xA4");
    l += cells[r];
    if (!end_labels[r].empty()) l += end_labels[r].substr(0, END_MARGIN);
    while (!l.empty() && l.back() == ' ')
      l.pop_back();
    rows.push_back(l);
  }
  return rows;
}

// The range axis's title and what the marks mean, with the first zero ranges.
std::string key_line(RangeUnit unit, const Marks& marks, const std::vector<double>& zero_ranges) {
  std::string key = std::string(LABEL_WIDTH + 1, ' ') + "range (" + std::string(unit_name(unit)) +
                    ")   " + marks.sight + marks.sight + " line of sight";
  if (!zero_ranges.empty()) {
    key += "   " + marks.zero + " zero";
    for (std::size_t i = 0; i < zero_ranges.size() && i < 3; ++i) {
      key += (i ? ", " : " ") + short_fixed(zero_ranges[i], 1);
    }
    if (zero_ranges.size() > 3) key += ", ...";
    key += unit == RangeUnit::yards ? " yd" : " m";
  }
  return truncate_text(key, MAX_COLUMNS);
}

}  // namespace

std::string terminal_plot(std::span<const PictureCase> cases, bool ascii,
                          const OutputUnits& units) {
  Drawn drawn;
  for (const PictureCase& c : cases) {
    if (!c.report.error && !c.report.rows.empty()) drawn.cases.push_back(&c);
  }
  if (drawn.cases.empty()) return "no trajectory to plot\n";
  drawn.unit = drawn.cases.front()->report.record.physics.unit;

  // The extent of the curves in (range in the plot's unit, inches).
  double x_hi = 0, y_lo = 0, y_hi = 0;
  for (const PictureCase* c : drawn.cases) {
    if (c->height.empty()) continue;
    // Scaling each state and taking the largest is taking the largest and scaling it.
    x_hi = std::max(x_hi, c->height.x_max * drawn.to_plot(c));
    y_lo = std::min(y_lo, c->height.y_min);
    y_hi = std::max(y_hi, c->height.y_max);
  }
  if (x_hi <= 0) x_hi = 1;

  // Lines: title, plot rows, axis, tick labels, axis title and key, the legend of several.
  const bool several = drawn.cases.size() > 1;
  const std::vector<std::string> legend = legend_of(drawn.cases, ascii, units);
  const PlotGrid g = grid_of(x_hi, y_lo, y_hi, static_cast<int>(legend.size()), ascii);
  TerminalCanvas canvas(PLOT_WIDTH, g.rows, ascii);
  std::vector<int> end_rows;
  for (std::size_t k = 0; k < drawn.cases.size(); ++k) {
    const PictureCase* c = drawn.cases[k];
    end_rows.push_back(c->height.empty() ? 0
                                         : draw_curve(canvas, g, c->height, drawn.to_plot(c),
                                                      ASCII_MARKS[k % ASCII_MARKS.size()]));
  }
  const Marks marks = marks_of(ascii);
  const std::vector<double> zero_ranges = draw_sight_and_zeros(canvas, g, drawn, marks, units);

  const std::string height = "height (" + std::string(unit_words(units.height)) + ")";
  const std::string title = several
                                ? height + " against range (" + std::string(unit_name(drawn.unit)) +
                                      "), " + std::to_string(drawn.cases.size()) + " loads"
                                : load_label(drawn.cases.front()->report, units) + ": " + height;
  std::vector<std::string> out{truncate_text(title, MAX_COLUMNS)};
  const std::vector<std::string> rows = plot_rows(
      g, canvas, several ? end_labels_of(end_rows, g.rows) : std::vector<std::string>(g.rows),
      ascii);
  out.insert(out.end(), rows.begin(), rows.end());
  const auto [axis, tick_labels] = range_axis(g, canvas, ascii);
  out.push_back(axis);
  out.push_back(tick_labels);
  out.push_back(key_line(drawn.unit, marks, zero_ranges));
  out.insert(out.end(), legend.begin(), legend.end());
  return joined(out, ascii);
}

PictureCase plot_case(CaseReport&& report, bool ascii, const OutputUnits& units) {
  const std::vector<Point> points = std::move(sight_points(report, units).height);
  double x_max = 0, y_min = 0, y_max = 0;
  for (const Point& p : points) {
    x_max = std::max(x_max, p.x);
    y_min = std::min(y_min, p.y);
    y_max = std::max(y_max, p.y);
  }
  // Plotted alone, the case gets the grid of no legend; in a plot with others, no more dots
  // than that.
  const PlotGrid alone = grid_of(x_max > 0 ? x_max : 1, y_min, y_max, 0, ascii);
  ThinRule rule;
  rule.x_pixels = alone.dots_x - 1;
  rule.y_pixels = alone.dots_y - 1;
  rule.vertex_tolerance = std::numeric_limits<double>::infinity();
  rule.lay_back_tolerance = LAY_BACK_TOLERANCE_DOTS;
  rule.exact_x = alone.to_dx;
  rule.exact_y = alone.to_dy;
  return picture_case(std::move(report), SightCurve(points, rule), SightCurve());
}

std::string terminal_plot(std::span<const CaseReport> cases, bool ascii, const OutputUnits& units) {
  std::vector<PictureCase> drawn;
  for (const CaseReport& report : cases)
    drawn.push_back(plot_case(CaseReport(report), ascii, units));
  return terminal_plot(drawn, ascii, units);
}

}  // namespace kv::rangecard
