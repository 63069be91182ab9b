#include "rangecard/picture_formats.hpp"

#include <string>
#include <vector>

#include "rangecard/pictures.hpp"

namespace kv::rangecard {

namespace {

enum class Picture { svg, html, plot };

class PictureFormat : public OutputFormat {
 public:
  PictureFormat(Picture picture, const FormatSettings& settings)
      : picture_(picture), size_(settings.chart_size), ascii_(settings.ascii) {}

  // Nothing per case: the picture needs all of them.
  std::string render(const CaseReport&) const override { return {}; }
  std::string ordered(CaseReport&& report, std::string&&) override {
    // A case with a usage error was never computed (its message is on stderr): no card, no
    // curve. A failure of the computation keeps its place, and the card says why.
    if (report.rows.empty() && !report.error) return {};
    // The table of the drag file is not drawn, and may not outlive the run's library.
    report.table = nullptr;
    cases_.push_back(std::move(report));
    return {};
  }
  std::string finish() override {
    switch (picture_) {
      case Picture::svg:
        return svg_chart(cases_, size_);
      case Picture::html:
        return html_card(cases_, size_);
      case Picture::plot:
        return terminal_plot(cases_, ascii_);
    }
    return {};
  }
  bool wants_states() const override { return true; }

 private:
  Picture picture_;
  ChartSize size_;
  bool ascii_;
  std::vector<CaseReport> cases_;
};

}  // namespace

std::unique_ptr<OutputFormat> make_svg_format(const FormatSettings& settings) {
  return std::make_unique<PictureFormat>(Picture::svg, settings);
}
std::unique_ptr<OutputFormat> make_html_format(const FormatSettings& settings) {
  return std::make_unique<PictureFormat>(Picture::html, settings);
}
std::unique_ptr<OutputFormat> make_plot_format(const FormatSettings& settings) {
  return std::make_unique<PictureFormat>(Picture::plot, settings);
}

}  // namespace kv::rangecard
