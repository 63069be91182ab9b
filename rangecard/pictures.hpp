#pragma once
// Pictures of trajectories: an SVG chart, a printable HTML range card, and a plot for the
// terminal. All are drawn from the same CaseReport records as the other formats.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rangecard/case_report.hpp"

namespace kv::rangecard {

struct ChartSize {
  int width = 800;
  int height = 500;
};
// The smallest chart that still holds its title, axes and panels, and the largest side.
inline constexpr ChartSize MIN_CHART_SIZE{320, 240};
inline constexpr int MAX_CHART_SIDE = 10000;

// "WxH" (or "WXH") in whole pixels within those limits; nothing else.
std::optional<ChartSize> parse_chart_size(std::string_view text);

// A self-contained SVG 1.1 document: height and deflection against range, every case in its
// own colour and dash pattern. Cases with an error are left out of the chart.
std::string svg_chart(std::span<const CaseReport> cases, ChartSize size);

// One self-contained HTML page: per case the inputs, the chart and the table with the
// shooter's columns, laid out for print.
std::string html_card(std::span<const CaseReport> cases, ChartSize size);

// Height against range in at most 80 columns by 24 rows; Unicode block or braille characters,
// or plain ASCII when `ascii`.
std::string terminal_plot(std::span<const CaseReport> cases, bool ascii);

}  // namespace kv::rangecard
