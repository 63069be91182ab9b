// The table format: the dialogue's report on its 80-column screen, one case after another.
#include <array>
#include <cmath>
#include <cstdio>

#include "console/output/byte_sink.hpp"
#include "console/output/output_channel.hpp"
#include "console/output/transcript_screen.hpp"
#include "rangecard/chart_scale.hpp"
#include "rangecard/text_formats.hpp"
#include "report/report_header.hpp"
#include "report/trajectory_rows.hpp"

namespace kv::rangecard {

namespace {

// A mark after its row, in the six columns the screen has left.
std::string_view mark_label(MarkKind kind) {
  switch (kind) {
    case MarkKind::zero_up:
      return "NEAR 0";
    case MarkKind::apex:
      return "APEX";
    case MarkKind::zero_down:
      return "FAR 0";
    case MarkKind::mach_1_2:
      return "M 1.2";
    case MarkKind::mach_1:
      return "M 1";
    case MarkKind::mach_0_9:
      return "M 0.9";
    case MarkKind::energy_floor:
      return "ENERGY";
  }
  return "";
}

void print_mark_legend(OutputChannel& out, const CaseReport& report) {
  out.end_line();
  out.print_text("MARKED ROWS: NEAR 0, FAR 0 THE PATH CROSSES THE LINE OF SIGHT, APEX ITS TOP,");
  out.end_line();
  std::string line = "M 1.2, M 1, M 0.9 THE MACH NUMBERS";
  if (report.shot.energy_floor_ftlb)
    line += ", ENERGY BELOW " + fixed(*report.shot.energy_floor_ftlb, 0) + " FT-LB";
  out.print_text(line);
  out.end_line();
  if (report.subsonic) {
    out.print_text("THE BULLET GOES SUBSONIC.");
    out.end_line();
  }
}

// The lead on the crossing target at every row, in a table of its own under the trajectory's.
void print_lead(OutputChannel& out, const CaseReport& report) {
  const double speed = *report.shot.target_speed_mph;
  const RangeUnit unit = report.record.physics.unit;
  out.end_line();
  out.print_text("LEAD ON A TARGET CROSSING TO THE " + std::string(speed < 0 ? "LEFT" : "RIGHT") +
                 " AT " + fixed(std::fabs(speed), 1) + " MPH");
  out.end_line();
  const std::string units = unit == RangeUnit::yards ? "(YARDS)" : "(METERS)";
  out.print_text(" RANGE       LEAD       LEAD      LEAD");
  out.end_line();
  out.print_text(units + (unit == RangeUnit::yards ? "     " : "    ") +
                 "(IN)      (MOA)     (MIL)");
  out.end_line();
  out.print_text("-------    -------    -------   -------");
  out.end_line();
  for (const TrajectoryRow& row : report.rows) {
    const LeadColumns lead = lead_columns(row, unit, speed);
    std::array<char, 96> line;
    std::snprintf(line.data(), line.size(), "%6.0f   %8.1f   %8.2f  %8.2f", row.range_yd_or_m,
                  lead.lead_in, lead.lead_moa.value_or(0), lead.lead_mil.value_or(0));
    out.print_text(line.data());
    out.end_line();
  }
}

class TableFormat : public OutputFormat {
 public:
  std::string render(const CaseReport& report) const override {
    StringSink text;
    TranscriptScreen screen(text);
    OutputChannel out(screen);
    print_report_header(out, shown_record(report), report.result.elevation_moa);
    if (report.shot.marks && report.marks) {
      for (const MarkedRow& marked : rows_with_marks(report)) {
        print_row(out, *marked.row);
        if (marked.mark) out.print_text(" " + std::string(mark_label(marked.mark->kind)));
        out.end_line();
      }
      print_mark_legend(out, report);
    } else {
      for (const TrajectoryRow& row : report.rows) {
        print_row(out, row);
        out.end_line();
      }
    }
    if (report.shot.target_speed_mph) print_lead(out, report);
    const std::vector<std::string> findings = finding_lines(report);
    if (!findings.empty()) out.end_line();
    for (const std::string& line : findings) {
      out.print_text(line);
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
