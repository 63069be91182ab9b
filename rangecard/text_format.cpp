// The text format: the dialogue's printer copy, with Unix line ends unless --crlf.
#include "console/output/output_channel.hpp"
#include "rangecard/chart_scale.hpp"
#include "rangecard/text_formats.hpp"
#include "report/printer_copy.hpp"

namespace kv::rangecard {

namespace {

// The printer as the bytes it is sent.
class StringPrinter : public Printer {
 public:
  void open() override {}
  void send(char byte) override { bytes_ += byte; }
  void close() override {}
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// The printer ends every line with CR LF; a plain line feed is the Unix line end.
std::string without_carriage_returns(std::string&& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

class TextFormat : public OutputFormat {
 public:
  explicit TextFormat(bool crlf) : crlf_(crlf) {}
  std::string render(const CaseReport& report) const override {
    StringPrinter printer;
    {
      OutputChannel out(printer);
      // The copy is for a terminal too: no text of the case may move its cursor or retitle it.
      CaseInputs shown = shown_record(report);
      shown.projectile_id = terminal_text(shown.projectile_id);
      shown.drag_type = terminal_text(shown.drag_type);
      print_copy(out, shown, report.result.elevation_moa, *report.table, report.rows);
    }
    // The point-blank range and the danger space after the copy, with its line ends.
    for (const std::string& line : finding_lines(report))
      printer.bytes() += line + "\r\n";
    if (crlf_) return std::move(printer.bytes());
    return without_carriage_returns(std::move(printer.bytes()));
  }

 private:
  bool crlf_;
};

}  // namespace

std::unique_ptr<OutputFormat> make_text_format(const FormatSettings& settings) {
  return std::make_unique<TextFormat>(settings.crlf);
}

}  // namespace kv::rangecard
