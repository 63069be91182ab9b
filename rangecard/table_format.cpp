// The table format: the dialogue's report on its 80-column screen, one case after another.
#include "console/output/byte_sink.hpp"
#include "console/output/output_channel.hpp"
#include "console/output/transcript_screen.hpp"
#include "rangecard/text_formats.hpp"
#include "report/report_header.hpp"
#include "report/trajectory_rows.hpp"

namespace kv::rangecard {

namespace {

class TableFormat : public OutputFormat {
 public:
  std::string render(const CaseReport& report) const override {
    StringSink text;
    TranscriptScreen screen(text);
    OutputChannel out(screen);
    print_report_header(out, shown_record(report), report.result.elevation_moa);
    for (const TrajectoryRow& row : report.rows) {
      print_row(out, row);
      out.end_line();
    }
    screen.finish();
    return text.take();
  }
  std::string ordered(CaseReport&&, std::string&& rendered) override {
    if (rendered.empty()) return {};
    // An empty line between two cases.
    if (!first_) rendered.insert(rendered.begin(), '\n');
    first_ = false;
    return std::move(rendered);
  }

 private:
  bool first_ = true;
};

}  // namespace

std::unique_ptr<OutputFormat> make_table_format(const FormatSettings&) {
  return std::make_unique<TableFormat>();
}

CaseInputs shown_record(const CaseReport& report) {
  CaseInputs shown = report.record;
  shown.temperature_shown = shown_temperature(shown.physics.temperature_f);
  return shown;
}

}  // namespace kv::rangecard
