#pragma once
// The chart of one or more cases as SVG, shared by the SVG document and the HTML card.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rangecard/case_report.hpp"
#include "rangecard/picture_case.hpp"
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

// The chart as an <svg> element, without an XML declaration, for a document or a page. Its
// ids start with `id_prefix`, so several charts can share a page. The scale of each panel is
// written into the chart's <metadata>, so that tools (and tests) can find a value's pixel.
// Without `heading` the title and the conditions line are left to the page around the chart
// (the <title> and <desc> for screen readers stay).
// Heights and deflections are in the units shown (the curves of `cases` already are, as
// svg_case() keeps them).
std::string svg_element(std::span<const PictureCase> cases, ChartSize size,
                        std::string_view id_prefix, bool heading = true,
                        const OutputUnits& units = {});

}  // namespace kv::rangecard
