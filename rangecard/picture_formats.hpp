#pragma once
// The picture formats of rangecard: svg, html and plot. Each writes when the last case is in:
// the chart and the plot keep every case with its curves thinned as it comes, the page keeps
// each card drawn.

#include <memory>

#include "rangecard/formats.hpp"

namespace kv::rangecard {

std::unique_ptr<OutputFormat> make_svg_format(const FormatSettings& settings);
std::unique_ptr<OutputFormat> make_html_format(const FormatSettings& settings);
std::unique_ptr<OutputFormat> make_plot_format(const FormatSettings& settings);

}  // namespace kv::rangecard
