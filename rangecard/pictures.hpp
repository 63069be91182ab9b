#pragma once
// Pictures of trajectories: an SVG chart, a printable HTML range card, and a plot for the
// terminal. All are drawn from the same CaseReport records as the other formats.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rangecard/case_report.hpp"
#include "rangecard/picture_case.hpp"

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

// The paper of a dope card, in millimetres.
struct CardSize {
  double width_mm = 76.2;
  double height_mm = 127;
  std::string name;  // as the card names it: "3x5in"
};
// A named size (3x5in, 4x6in, a6, a7, scope-cap) or "WxH" with a unit (in, cm, mm), from 1.5 x 1
// inches to 8.5 x 11 inches either way round; nothing else.
std::optional<CardSize> parse_card_size(std::string_view text);

// A self-contained SVG 1.1 document: height and deflection against range, every case in its
// own colour and dash pattern. Cases with an error are left out of the chart.
// Heights and deflections in the units shown.
std::string svg_chart(std::span<const PictureCase> cases, ChartSize size,
                      const OutputUnits& units = {});
// What the chart keeps of a case: its curves in the units shown, thinned to what a chart of
// `size` can show.
PictureCase svg_case(CaseReport&& report, ChartSize size, const OutputUnits& units = {});
// The chart of the cases as computed (each thinned as svg_case does).
std::string svg_chart(std::span<const CaseReport> cases, ChartSize size,
                      const OutputUnits& units = {});

// One self-contained HTML page: per case the inputs, the chart and the table with the
// shooter's columns, laid out for print.
std::string html_card(std::span<const CaseReport> cases, ChartSize size,
                      const OutputUnits& units = {});
// The page in parts, so that each card is written when its case is in: the card of a case
// (its chart drawn from every state), and the page around the cards, which names the load
// when there is only one. `first_id` is the id of the first card. With a click the table also
// has the come-up to dial and its clicks.
std::string html_card_of(CaseReport&& report, ChartSize size, const OutputUnits& units = {});
std::string html_page(const std::vector<std::string>& cards, std::string_view first_id);

// A dope card of `size` for a case: a few lines of the load and the conditions, and the
// come-ups in figures as large as fit, no chart; one page. Throws Error (5) when the rows do
// not fit the card at a readable size. The page of such cards.
std::string dope_card_of(const CaseReport& report, const CardSize& size, const OutputUnits& units);
std::string dope_page(const std::vector<std::string>& cards, std::string_view first_id,
                      const CardSize& size);

// Height against range in at most 80 columns by 24 rows; Unicode block or braille characters,
// or plain ASCII when `ascii`.
std::string terminal_plot(std::span<const PictureCase> cases, bool ascii,
                          const OutputUnits& units = {});
// What the plot keeps of a case: its height, in the unit shown, thinned to what the plot can
// show.
PictureCase plot_case(CaseReport&& report, bool ascii, const OutputUnits& units = {});
// The plot of the cases as computed (each thinned as plot_case does).
std::string terminal_plot(std::span<const CaseReport> cases, bool ascii,
                          const OutputUnits& units = {});

}  // namespace kv::rangecard
