#include "rangecard/picture_formats.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "rangecard/pictures.hpp"

namespace kv::rangecard {

namespace {

// A case with a usage error was never computed (its message is on stderr): no card, no curve.
// A failure of the computation keeps its place, and the card says why.
bool drawn(const CaseReport& report) {
  return !report.rows.empty() || report.error;
}

// The chart and the plot draw every case on one scale, known at the end: each case is kept,
// its curves thinned to what the picture can show at any scale, as it comes.
class WholeRunPicture : public OutputFormat {
 public:
  using Draw = std::string (*)(std::span<const PictureCase>, const FormatSettings&);
  using Keep = PictureCase (*)(CaseReport&&, const FormatSettings&);
  WholeRunPicture(const FormatSettings& settings, Keep keep, Draw draw)
      : settings_(settings), keep_(keep), draw_(draw) {}

  // No text per case: the picture needs all of them. The costly part of keeping a case, the
  // thinning of its curves, is done here, on the worker that computed it; the writer takes the
  // kept case in order.
  std::string render(const CaseReport& report) const override {
    CaseReport copy = report;
    copy.table = nullptr;
    PictureCase kept = keep_(std::move(copy), settings_);
    const std::lock_guard lock(mutex_);
    prepared_.insert_or_assign(report.number, std::move(kept));
    return {};
  }
  std::string ordered(CaseReport&& report, std::string&&) override {
    if (!drawn(report)) return {};
    std::unique_lock lock(mutex_);
    const auto found = prepared_.find(report.number);
    if (found != prepared_.end() && !report.error) {
      cases_.push_back(std::move(found->second));
      prepared_.erase(found);
      return {};
    }
    if (found != prepared_.end()) prepared_.erase(found);
    lock.unlock();
    // A case that failed is kept here: it has no states to thin. The table of the drag file is
    // not drawn, and may not outlive the run's library.
    report.table = nullptr;
    cases_.push_back(keep_(std::move(report), settings_));
    return {};
  }
  std::string finish() override { return draw_(cases_, settings_); }
  bool wants_states() const override { return true; }

 private:
  FormatSettings settings_;
  Keep keep_;
  Draw draw_;
  std::vector<PictureCase> cases_;
  // Cases kept by the workers, by their number, until the writer takes them in order.
  mutable std::mutex mutex_;
  mutable std::map<int, PictureCase> prepared_;
};

// A card shows its case alone, so it is drawn on the worker like the text of any other format
// (a failed case's card says why); the page is written at the end, when its title can say
// whether it holds one load.
class HtmlFormat : public OutputFormat {
 public:
  explicit HtmlFormat(const FormatSettings& settings)
      : size_(settings.chart_size), card_(settings.card_size), units_(settings.units) {}
  std::string render(const CaseReport& report) const override {
    if (card_) return dope_card_of(report, *card_, units_);
    return html_card_of(CaseReport(report), size_, units_);
  }
  std::string ordered(CaseReport&& report, std::string&& card) override {
    if (!drawn(report)) return {};
    if (cards_.empty()) first_id_ = report.record.projectile_id;
    cards_.push_back(std::move(card));
    return {};
  }
  std::string finish() override {
    return card_ ? dope_page(cards_, first_id_, *card_) : html_page(cards_, first_id_);
  }
  // A dope card has no chart.
  bool wants_states() const override { return !card_; }
  bool writes_failures() const override { return true; }

 private:
  ChartSize size_;
  std::optional<CardSize> card_;
  OutputUnits units_;
  std::vector<std::string> cards_;
  std::string first_id_;
};

}  // namespace

std::unique_ptr<OutputFormat> make_svg_format(const FormatSettings& settings) {
  return std::make_unique<WholeRunPicture>(
      settings,
      [](CaseReport&& report, const FormatSettings& s) {
        return svg_case(std::move(report), s.chart_size, s.units);
      },
      [](std::span<const PictureCase> cases, const FormatSettings& s) {
        return svg_chart(cases, s.chart_size, s.units);
      });
}
std::unique_ptr<OutputFormat> make_html_format(const FormatSettings& settings) {
  return std::make_unique<HtmlFormat>(settings);
}
std::unique_ptr<OutputFormat> make_plot_format(const FormatSettings& settings) {
  return std::make_unique<WholeRunPicture>(
      settings,
      [](CaseReport&& report, const FormatSettings& s) {
        return plot_case(std::move(report), s.ascii, s.units);
      },
      [](std::span<const PictureCase> cases, const FormatSettings& s) {
        return terminal_plot(cases, s.ascii, s.units);
      });
}

}  // namespace kv::rangecard
