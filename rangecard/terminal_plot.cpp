// Height against range for the terminal: braille dots (two by four to a character cell) in
// Unicode, one character per cell in ASCII. Every line fits in 80 columns and the whole plot
// in 24 lines, so it shows on the smallest terminal without wrapping or scrolling.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "rangecard/chart_scale.hpp"
#include "rangecard/pictures.hpp"
#include "rangecard/svg_chart.hpp"

namespace kv::rangecard {

namespace {

constexpr int MAX_COLUMNS = 80;
constexpr int MAX_LINES = 24;
constexpr int LABEL_WIDTH = 7;  // y tick labels, right-aligned
constexpr int END_MARGIN = 2;   // room for the case numbers at the curves' ends
constexpr int PLOT_WIDTH = MAX_COLUMNS - LABEL_WIDTH - 1 - END_MARGIN;
constexpr std::array<char, 7> ASCII_MARKS = {'*', 'o', '+', 'x', '#', '%', '@'};

// Bit of the braille dot at column dx (0, 1) and row dy (0..3) of a cell.
constexpr std::array<std::array<unsigned, 4>, 2> BRAILLE_BITS = {
    {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};

std::string braille(unsigned bits) {
  const char32_t cp = 0x2800 + bits;
  std::string out;
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
  return out;
}

std::string pad_left(const std::string& s, int width) {
  const int n = text_length(s);
  return n >= width ? s : std::string(width - n, ' ') + s;
}

// Calls plot(x, y) for every grid point on the straight line between two grid points.
template <typename Plot>
void line(int x0, int y0, int x1, int y1, Plot plot) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x0, y0);
    if (x0 == x1 && y0 == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

}  // namespace

std::string terminal_plot(std::span<const CaseReport> cases, bool ascii) {
  std::vector<const CaseReport*> drawn;
  for (const CaseReport& r : cases) {
    if (!r.error && !r.rows.empty()) drawn.push_back(&r);
  }
  if (drawn.empty()) return "no trajectory to plot\n";
  const RangeUnit unit = drawn.front()->record.physics.unit;
  const std::string unit_text(unit_name(unit));
  const std::string unit_short = unit == RangeUnit::yards ? "yd" : "m";

  // The curves in (range in the plot's unit, inches).
  std::vector<std::vector<Point>> curves;
  double x_hi = 0, y_lo = 0, y_hi = 0;
  for (const CaseReport* r : drawn) {
    const double to_plot = feet_per_unit(r->record.physics.unit) / feet_per_unit(unit);
    std::vector<Point> curve;
    for (const TrajectoryRow& seen : sight_rows(*r))
      curve.push_back({seen.range_yd_or_m * to_plot, seen.height_in});
    if (curve.empty()) {
      for (const TrajectoryRow& row : r->rows)
        curve.push_back({row.range_yd_or_m * to_plot, row.height_in});
    }
    for (const Point& p : curve) {
      if (!std::isfinite(p.y)) continue;
      x_hi = std::max(x_hi, p.x);
      y_lo = std::min(y_lo, p.y);
      y_hi = std::max(y_hi, p.y);
    }
    curves.push_back(std::move(curve));
  }
  if (x_hi <= 0) x_hi = 1;

  // Lines: title, plot rows, axis, tick labels, axis title and key, one legend line for
  // several cases.
  const bool several = drawn.size() > 1;
  std::vector<std::string> legend;
  if (several) {
    std::string lineup;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
      const std::string entry =
          std::to_string(k + 1) + (ascii ? std::string(" ") + ASCII_MARKS[k % 7] : "") + " " +
          truncate_text(drawn[k]->record.projectile_id, 22) + " (" + drawn[k]->record.drag_type +
          " " + short_fixed(drawn[k]->record.physics.muzzle_velocity_fps, 0) + ")";
      if (!lineup.empty() && text_length(lineup) + 3 + text_length(entry) > MAX_COLUMNS) {
        legend.push_back(lineup);
        lineup.clear();
      }
      lineup += (lineup.empty() ? "" : "   ") + entry;
    }
    legend.push_back(truncate_text(lineup, MAX_COLUMNS));
    if (legend.size() > 3) {
      legend.resize(3);
      legend.back() = truncate_text(legend.back() + " \xE2\x80\xA6", MAX_COLUMNS);
    }
  }
  const int rows = MAX_LINES - 4 - static_cast<int>(legend.size());
  const int dots_x = PLOT_WIDTH * (ascii ? 1 : 2);
  const int dots_y = rows * (ascii ? 1 : 4);

  const Axis y_axis = nice_axis(y_lo, y_hi, std::max(2, rows / 2), true);
  const Axis x_axis = nice_axis(0, x_hi, 5, false);
  const LinearScale to_dx{0, x_hi, 0, static_cast<double>(dots_x - 1)};
  const LinearScale to_dy{y_axis.hi, y_axis.lo, 0, static_cast<double>(dots_y - 1)};
  const LinearScale to_row{y_axis.hi, y_axis.lo, 0, static_cast<double>(rows - 1)};

  std::vector<std::vector<unsigned>> bits(rows, std::vector<unsigned>(PLOT_WIDTH, 0));
  std::vector<std::vector<char>> marks(rows, std::vector<char>(PLOT_WIDTH, 0));
  std::vector<int> end_rows;
  for (std::size_t k = 0; k < curves.size(); ++k) {
    const auto plot = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= dots_x || y >= dots_y) return;
      if (ascii) {
        marks[y][x] = ASCII_MARKS[k % ASCII_MARKS.size()];
      } else {
        bits[y / 4][x / 2] |= BRAILLE_BITS[x % 2][y % 4];
      }
    };
    bool have = false;
    int px = 0, py = 0;
    for (const Point& p : curves[k]) {
      if (!std::isfinite(p.y)) continue;
      const int x = static_cast<int>(std::lround(to_dx(p.x)));
      const int y = static_cast<int>(std::lround(to_dy(p.y)));
      if (!have)
        plot(x, y);
      else if (x != px || y != py)
        line(px, py, x, y, plot);
      have = true, px = x, py = y;
    }
    end_rows.push_back(static_cast<int>(std::lround(to_row(curves[k].back().y))));
  }

  // The grid of cells as text, then the line of sight and the zero points over it.
  std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(PLOT_WIDTH));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < PLOT_WIDTH; ++c) {
      if (ascii)
        cells[r][c] = marks[r][c] ? std::string(1, marks[r][c]) : " ";
      else
        cells[r][c] = bits[r][c] ? braille(bits[r][c]) : " ";
    }
  }
  const std::string sight_mark = ascii ? "-" : "\xC2\xB7";
  const std::string zero_mark = ascii ? "Z" : "\xE2\x9C\x95";
  if (y_axis.lo <= 0 && y_axis.hi >= 0) {
    const int r = static_cast<int>(std::lround(to_row(0)));
    for (std::string& c : cells[r]) {
      if (c == " ") c = sight_mark;
    }
  }
  std::vector<double> zero_ranges;
  for (const CaseReport* r : drawn) {
    if (!r->result.zeroing) continue;
    const double to_plot = feet_per_unit(r->record.physics.unit) / feet_per_unit(unit);
    const double zx = r->record.physics.match_range_yd_or_m * to_plot;
    const int c = static_cast<int>(std::lround(to_dx(zx))) / (ascii ? 1 : 2);
    const int row = static_cast<int>(std::lround(to_row(r->record.physics.match_height_in)));
    if (c >= 0 && c < PLOT_WIDTH && row >= 0 && row < rows) cells[row][c] = zero_mark;
    if (std::find(zero_ranges.begin(), zero_ranges.end(), zx) == zero_ranges.end()) {
      zero_ranges.push_back(zx);
    }
  }

  std::vector<std::string> out;
  std::string title = several ? "height (inches) against range (" + unit_text + "), " +
                                    std::to_string(drawn.size()) + " loads"
                              : load_label(*drawn.front()) + ": height (inches)";
  out.push_back(truncate_text(title, MAX_COLUMNS));

  // Tick labels on the y axis at the rows nearest their values, never two on one row.
  std::vector<std::string> y_labels(rows);
  for (double v : tick_values(y_axis)) {
    const int r = static_cast<int>(std::lround(to_row(v)));
    if (r >= 0 && r < rows && y_labels[r].empty()) {
      y_labels[r] = truncate_text(tick_label(v, y_axis.step), LABEL_WIDTH - 1);
    }
  }
  // The case numbers beside the curves' ends, moved off one another.
  std::vector<std::string> end_labels(rows);
  if (several) {
    for (std::size_t k = 0; k < end_rows.size(); ++k) {
      int r = std::clamp(end_rows[k], 0, rows - 1);
      for (int d = 0; d < rows; ++d) {
        const int up = r - d, down = r + d;
        if (down < rows && end_labels[down].empty()) {
          r = down;
          break;
        }
        if (up >= 0 && end_labels[up].empty()) {
          r = up;
          break;
        }
      }
      if (end_labels[r].empty()) end_labels[r] = std::to_string(k + 1);
    }
  }
  for (int r = 0; r < rows; ++r) {
    std::string l = pad_left(y_labels[r], LABEL_WIDTH - 1) + " ";
    l += y_labels[r].empty() ? (ascii ? "|" : "\xE2\x94\x82") : (ascii ? "+" : "\xE2\x94\xA4");
    for (const std::string& c : cells[r])
      l += c;
    if (!end_labels[r].empty()) l += end_labels[r].substr(0, END_MARGIN);
    while (!l.empty() && l.back() == ' ')
      l.pop_back();
    out.push_back(l);
  }

  // The range axis: ticks under round values, labels centred on them where they fit.
  std::string axis = std::string(LABEL_WIDTH, ' ') + (ascii ? "+" : "\xE2\x94\x94");
  std::vector<bool> tick_at(PLOT_WIDTH, false);
  std::string labels(LABEL_WIDTH + 1 + PLOT_WIDTH + END_MARGIN, ' ');
  int free_from = 0;
  for (double v : tick_values(x_axis)) {
    const int c = static_cast<int>(std::lround(to_dx(v))) / (ascii ? 1 : 2);
    if (c < 0 || c >= PLOT_WIDTH) continue;
    tick_at[c] = true;
    const std::string text = tick_label(v, x_axis.step);
    const int at = std::clamp(LABEL_WIDTH + 1 + c - static_cast<int>(text.size()) / 2, 0,
                              static_cast<int>(labels.size() - text.size()));
    if (at < free_from) continue;
    labels.replace(at, text.size(), text);
    free_from = at + static_cast<int>(text.size()) + 1;
  }
  for (int c = 0; c < PLOT_WIDTH; ++c) {
    axis += tick_at[c] ? (ascii ? "+" : "\xE2\x94\xAC") : (ascii ? "-" : "\xE2\x94\x80");
  }
  out.push_back(axis);
  while (!labels.empty() && labels.back() == ' ')
    labels.pop_back();
  out.push_back(labels);

  std::string key = std::string(LABEL_WIDTH + 1, ' ') + "range (" + unit_text + ")   " +
                    sight_mark + sight_mark + " line of sight";
  if (!zero_ranges.empty()) {
    key += "   " + zero_mark + " zero";
    for (std::size_t i = 0; i < zero_ranges.size() && i < 3; ++i) {
      key += (i ? ", " : " ") + short_fixed(zero_ranges[i], 1);
    }
    if (zero_ranges.size() > 3) key += ", ...";
    key += " " + unit_short;
  }
  out.push_back(truncate_text(key, MAX_COLUMNS));
  for (const std::string& l : legend)
    out.push_back(l);

  std::string text;
  for (const std::string& l : out) {
    if (!ascii) {
      text += truncate_text(l, MAX_COLUMNS) + "\n";
      continue;
    }
    // ASCII spells some characters with several, so the cut comes after.
    std::string plain = to_ascii(l);
    if (plain.size() > MAX_COLUMNS) plain = plain.substr(0, MAX_COLUMNS - 3) + "...";
    text += plain + "\n";
  }
  return text;
}

}  // namespace kv::rangecard
