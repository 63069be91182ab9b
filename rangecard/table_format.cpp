// The table format: the dialogue's report on its 80-column screen, one case after another;
// with units chosen, the same layout in them.
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include "console/output/byte_sink.hpp"
#include "console/output/output_channel.hpp"
#include "console/output/transcript_screen.hpp"
#include "kovalt/number_format.hpp"
#include "rangecard/chart_scale.hpp"
#include "rangecard/columns.hpp"
#include "rangecard/text_formats.hpp"
#include "report/report_header.hpp"
#include "report/trajectory_rows.hpp"

namespace kv::rangecard {

namespace {

// A mark after its row, in the six columns the screen has left.
std::string_view mark_label(MarkKind kind) {
  // There is no default label, so a compiler that checks switches over enums can report a kind
  // added to MarkKind but not here. Each label keeps to six characters at most, since render()
  // puts it and one blank after a full row.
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

// The Mach marks, the apex and the zeros are named whether or not the table has such rows. The
// energy part depends on a floor being set, which also guards the dereference.
void print_mark_legend(OutputChannel& out, const CaseReport& report) {
  out.end_line();
  out.print_text("MARKED ROWS: NEAR 0, FAR 0 THE PATH CROSSES THE LINE OF SIGHT, APEX ITS TOP,");
  out.end_line();
  std::string line = "M 1.2, M 1, M 0.9 THE MACH NUMBERS";
  if (report.shot.energy_floor_ftlb)
    line += ", ENERGY BELOW " + fixed(*report.shot.energy_floor_ftlb, 0) + " FT-LB";
  out.print_text(line);
  out.end_line();
  // The subsonic note belongs to the legend, so a table printed without marks does not carry it.
  if (report.subsonic) {
    out.print_text("THE BULLET GOES SUBSONIC.");
    out.end_line();
  }
}

// The lead on the crossing target at every row, in a table of its own under the trajectory's.
void print_lead(OutputChannel& out, const CaseReport& report) {
  // The speed is read without a test, so the caller must have made sure that one is set, as
  // render() does.
  const double speed = *report.shot.target_speed_mph;
  const RangeUnit unit = report.record.physics.unit;
  out.end_line();
  // The sign is told by the word and dropped from the figure: -10 reads LEFT at 10.0, and 0 counts
  // as RIGHT.
  out.print_text("LEAD ON A TARGET CROSSING TO THE " + std::string(speed < 0 ? "LEFT" : "RIGHT") +
                 " AT " + fixed(std::fabs(speed), 1) + " MPH");
  out.end_line();
  const std::string units = unit == RangeUnit::yards ? "(YARDS)" : "(METERS)";
  out.print_text(" RANGE       LEAD       LEAD      LEAD");
  out.end_line();
  // The blanks make up for the longer label: 7 characters and 5 blanks, or 8 and 4, both start
  // "(IN)" after 12 characters.
  out.print_text(units + (unit == RangeUnit::yards ? "     " : "    ") +
                 "(IN)      (MOA)     (MIL)");
  out.end_line();
  out.print_text("-------    -------    -------   -------");
  out.end_line();
  for (const TrajectoryRow& row : report.rows) {
    const LeadColumns lead = lead_columns(row, unit, speed);
    // The widths must stay in step with the heads and dashes above. An angle without a value
    // prints as 0.00 here, not as a blank field.
    std::array<char, 96> line;
    std::snprintf(line.data(), line.size(), "%6.0f   %8.1f   %8.2f  %8.2f", row.range_yd_or_m,
                  lead.lead_in, lead.lead_moa.value_or(0), lead.lead_mil.value_or(0));
    out.print_text(line.data());
    out.end_line();
  }
}

// A unit as the dialogue's column heads write it.
std::string_view head(ShownUnit unit, bool long_form = false) {
  switch (unit) {
    case ShownUnit::in:
      return long_form ? "(INCHES)" : "(IN)";
    case ShownUnit::cm:
      return "(CM)";
    case ShownUnit::mm:
      return "(MM)";
    case ShownUnit::moa:
      return "(MOA)";
    case ShownUnit::mil:
      return "(MIL)";
    case ShownUnit::click:
      return "(CLK)";
    case ShownUnit::fps:
      return long_form ? "(FT/SEC)" : "(FPS)";
    case ShownUnit::mps:
      return long_form ? "(M/SEC)" : "(M/S)";
    case ShownUnit::mph:
      // The wind heads are padded on the left to seven characters, which is why a wind in m/s has
      // its own unit, apart from the bullet's velocity in m/s.
      return "  (MPH)";
    case ShownUnit::wind_mps:
      return "  (M/S)";
    case ShownUnit::kmh:
      return " (KM/H)";
    case ShownUnit::deg_c:
      return "(DEG,C)";
    // Every unit without a case ends up as "(DEG,F)", so a new ShownUnit needs a case of its own
    // above.
    default:
      break;
  }
  return "(DEG,F)";
}

// Fields through a format in turn, as the dialogue prints them; a value that is not there
// leaves its field blank (the format's text between the fields is blanks only).
class Fields {
 public:
  Fields(OutputChannel& out, std::string_view format) : out_(out), format_(format) {}
  void put(std::optional<double> value) {
    // A missing value still goes through the format, as 0, so that the format moves on to its next
    // field and the piece has the right width. Blanking its characters then leaves the later
    // columns in place.
    std::string piece = format_next(format_, value.value_or(0));
    if (!value) {
      for (char& c : piece)
        c = ' ';
    }
    out_.print_text(piece);
  }

 private:
  OutputChannel& out_;
  NumericFormat format_;
};

// The dialogue's header and table in the units shown.
void print_header_in_units(OutputChannel& screen, const CaseReport& report,
                           const CaseInputs& inputs, const OutputUnits& units) {
  const TrajectoryInputs& in = inputs.physics;
  screen.clear_screen();
  screen.end_line();
  screen.end_line();
  const std::string_view atmosphere = atmosphere_line(inputs.atmosphere_answer);
  if (!atmosphere.empty()) {
    screen.print_text(atmosphere);
    screen.end_line();
  }
  screen.print_text("DRAG FUNCTION:  ");
  screen.print_text(inputs.drag_type);
  screen.end_line();
  screen.print_text("PROJECTILE IDENTIFICATION:  ");
  screen.print_text(inputs.projectile_id);
  screen.end_line();
  screen.end_line();

  const ShownUnit length = units.length;
  print_in_zones(screen, {"MUZ VEL", "  BC", "   H0", "  ELEV", "DENSITY"});
  screen.end_line();
  print_in_zones(
      screen, {head(units.velocity, true), "(LB/IN2)", head(length, true), "(MINUTES)", " RATIO"});
  screen.end_line();
  print_in_zones(screen, {"--------", "--------", "--------", "---------", "-------"});
  screen.end_line();
  // The values follow the order of the heads above. The elevation comes from the computed result,
  // not from the inputs, and like the ballistic coefficient and the density ratio it is not
  // converted.
  screen.print_formatted(
      HEADER_FORMAT_1,
      {shown_value(in.muzzle_velocity_fps, units.velocity), in.ballistic_coefficient_lb_in2,
       shown_value(in.sight_height_in, length), report.result.elevation_moa, in.density_ratio});
  screen.end_line();
  screen.end_line();

  print_in_zones(screen, {" TEMP", "RANGEWIND", "CROSSWIND", "RMATCH", "HMATCH"});
  screen.end_line();
  const std::string_view wind = head(units.wind);
  print_in_zones(screen,
                 {head(units.temperature), wind, wind, inputs.unit_label, head(length, true)});
  screen.end_line();
  print_in_zones(screen, {"-------", "--------", "--------", "-------", "--------"});
  screen.end_line();
  // The temperature is converted first and then put in its shown form; the record's
  // temperature_shown, which is made from Fahrenheit, is not used here. The match range stays as
  // it is, because its head is the record's own unit label.
  screen.print_formatted(
      HEADER_FORMAT_2,
      {shown_temperature(shown_value(in.temperature_f, units.temperature)),
       shown_value(in.range_wind_mph, units.wind), shown_value(in.cross_wind_mph, units.wind),
       in.match_range_yd_or_m, shown_value(in.match_height_in, length)});
  screen.end_line();
  screen.end_line();

  // The columns of these three lines have to agree with the fields of ROW_FORMAT, which
  // print_row_in_units() fills in the same order.
  print_placed(screen, {{2, "RANGE"},
                        {11, "HEIGHT"},
                        {24, "DEFL."},
                        {34, "VEL"},
                        {42, "TIME"},
                        {52, "VX"},
                        {61, "VY"},
                        {69, "VZ"}});
  screen.end_line();
  const std::string_view v = head(units.velocity);
  print_placed(screen, {{0, inputs.unit_label},
                        {12, head(units.height)},
                        {24, head(units.deflection)},
                        {33, v},
                        {42, "(SEC)"},
                        {51, v},
                        {60, v},
                        {68, v}});
  screen.end_line();
  print_placed(screen, {{0, "-------"},
                        {11, "-------"},
                        {23, "-------"},
                        {32, "-------"},
                        {41, "-------"},
                        {50, "-------"},
                        {59, "-------"},
                        {67, "-------"}});
  screen.end_line();
}

// A row of the table in the units shown, without its line end.
void print_row_in_units(OutputChannel& screen, const TrajectoryRow& row, const TrajectoryInputs& in,
                        const OutputUnits& units) {
  // An offset in inches becomes an angle or clicks only with the distance it is seen from, so the
  // range is needed in inches too.
  const double range_in = range_inches(row, in.unit);
  Fields fields(screen, ROW_FORMAT);
  fields.put(row.range_yd_or_m);
  fields.put(offset_shown(row.height_in, range_in, units.height, units.click));
  fields.put(offset_shown(row.deflection_in, range_in, units.deflection, units.click));
  fields.put(shown_value(row.velocity_fps, units.velocity));
  fields.put(row.time_s);
  for (const double velocity : {row.vx_fps, row.vy_fps, row.vz_fps})
    fields.put(shown_value(velocity, units.velocity));
}

// Writes each case in two steps. render() is const and builds the whole text of one case in local
// objects, reading only the units from the format. ordered() then has to be called in output
// order, because it remembers whether a case has already been written.
class TableFormat : public OutputFormat {
 public:
  explicit TableFormat(const OutputUnits& units) : units_(units) {}
  std::string render(const CaseReport& report) const override {
    StringSink text;
    TranscriptScreen screen(text);
    OutputChannel out(screen);
    // One choice serves both the header and the rows, so that the heads always name the units of
    // the figures under them.
    const bool legacy = units_.legacy();
    if (legacy) {
      print_report_header(out, shown_record(report), report.result.elevation_moa);
    } else {
      print_header_in_units(out, report, shown_record(report), units_);
    }
    // Prints a row but does not end its line, so that a mark can still follow on it; the loops
    // below end the line.
    const auto print = [&](const TrajectoryRow& row) {
      if (legacy) {
        print_row(out, row);
      } else {
        print_row_in_units(out, row, report.record.physics, units_);
      }
    };
    // Marks must be both asked for and present in the report; otherwise the plain rows are
    // printed, without a legend.
    if (report.shot.marks && report.marks) {
      for (const MarkedRow& marked : rows_with_marks(report)) {
        print(*marked.row);
        if (marked.mark) out.print_text(" " + std::string(mark_label(marked.mark->kind)));
        out.end_line();
      }
      print_mark_legend(out, report);
    } else {
      for (const TrajectoryRow& row : report.rows) {
        print(row);
        out.end_line();
      }
    }
    // The test is for a speed being set, not for its value, so a target speed of 0 still gets its
    // table.
    if (report.shot.target_speed_mph) print_lead(out, report);
    const std::vector<std::string> findings = finding_lines(report);
    if (!findings.empty()) out.end_line();
    for (const std::string& line : findings) {
      out.print_text(line);
      out.end_line();
    }
    // The screen is finished before the text is taken from the sink it writes to.
    screen.finish();
    return text.take();
  }
  std::string ordered(CaseReport&&, std::string&& rendered) override {
    // An empty text returns before first_ is cleared, so it neither gets a separator nor counts as
    // a case. Texts "", "A", "B" come out as "", "A", "\nB".
    if (rendered.empty()) return {};
    // An empty line between two cases.
    if (!first_) rendered.insert(rendered.begin(), '\n');
    first_ = false;
    return std::move(rendered);
  }

 private:
  OutputUnits units_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<OutputFormat> make_table_format(const FormatSettings& settings) {
  return std::make_unique<TableFormat>(settings.units);
}

// Works on a copy, so the report and its Fahrenheit temperature stay as computed and only
// temperature_shown is set.
CaseInputs shown_record(const CaseReport& report) {
  CaseInputs shown = report.record;
  shown.temperature_shown = shown_temperature(shown.physics.temperature_f);
  return shown;
}

}  // namespace kv::rangecard
