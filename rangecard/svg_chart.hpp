#pragma once
// The chart of one or more cases as SVG, shared by the SVG document and the HTML card.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rangecard/case_report.hpp"
#include "rangecard/pictures.hpp"

namespace kv::rangecard {

// How case k (0-based, in the order given) is drawn in every chart: a colour that stays apart
// from the others in grey too, a dash pattern ("" is solid) and a marker shape for its rows.
struct SeriesStyle {
  std::string_view colour;
  std::string_view dash;
  std::string_view marker;  // circle, square, triangle, diamond, cross, plus, down
};
SeriesStyle series_style(std::size_t k);

// The load in a few words: its id, drag type, muzzle velocity and ballistic coefficient.
std::string load_label(const CaseReport& report);

// The states of a case's final run as the shooter sees them: range along the line of sight,
// height across it, the spin drift in the deflection. A state beyond the double range there
// is left out.
std::vector<TrajectoryRow> sight_rows(const CaseReport& report);

// The range unit's name as the axes write it: "yards" or "meters".
std::string_view unit_name(RangeUnit unit);

// The chart as an <svg> element, without an XML declaration, for a document or a page. Its
// ids start with `id_prefix`, so several charts can share a page. The scale of each panel is
// written into the chart's <metadata>, so that tools (and tests) can find a value's pixel.
// Without `heading` the title and the conditions line are left to the page around the chart
// (the <title> and <desc> for screen readers stay).
std::string svg_element(std::span<const CaseReport> cases, ChartSize size,
                        std::string_view id_prefix, bool heading = true);

}  // namespace kv::rangecard
