#pragma once
// The picture formats of rangecard: svg, html and plot. Each draws every case of the run at
// once, so it keeps the reports (with their states) until the last case and writes then.

#include <memory>

#include "rangecard/formats.hpp"

namespace kv::rangecard {

std::unique_ptr<OutputFormat> make_svg_format(const FormatSettings& settings);
std::unique_ptr<OutputFormat> make_html_format(const FormatSettings& settings);
std::unique_ptr<OutputFormat> make_plot_format(const FormatSettings& settings);

}  // namespace kv::rangecard
