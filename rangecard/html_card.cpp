// The printable range card: one page per case with the load's name on top, its inputs, its
// chart and its table in the shooter's columns. Styles are inline and nothing is fetched, so
// the page reads the same from a file, a mail or paper.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kovalt/error.hpp"
#include "rangecard/chart_scale.hpp"
#include "rangecard/columns.hpp"
#include "rangecard/dope.hpp"
#include "rangecard/formats.hpp"
#include "rangecard/picture_case.hpp"
#include "rangecard/pictures.hpp"
#include "rangecard/svg_chart.hpp"

namespace kv::rangecard {

namespace {

// The UTF-8 bytes of the typographic minus. fixed() is given it so that a negative number carries
// this sign rather than a hyphen.
constexpr std::string_view MINUS = "\xE2\x88\x92";
// The separator of the load line. It carries its own spaces and goes into the page unescaped, so
// it has to stay free of markup characters.
constexpr std::string_view MIDDOT = " \xC2\xB7 ";

// The class names here are the ones the functions below write: group and sep mark where a block of
// columns begins, zero colours the row at the zero range. On paper the chart's height comes from
// --chart-print-height, which html_card_of sets on each figure; 108mm is only the fallback. In
// print the caption is hidden and the row "again" is shown, the reverse of the screen, so the
// table's name appears once in either.
constexpr char STYLE[] = R"(
*{box-sizing:border-box}
html{background:#fff;color:#111}
body{font-family:"DejaVu Sans","Liberation Sans",Arial,Helvetica,sans-serif;font-size:13px;
 line-height:1.35;margin:20px auto;max-width:840px;padding:0 16px}
.card+.card{break-before:page;margin-top:40px}
h1{font-size:24px;margin:0 0 2px;letter-spacing:.01em}
.load{font-size:14px;color:#333;margin:0 0 10px}
dl.inputs{display:grid;grid-template-columns:repeat(3,1fr);gap:2px 18px;margin:0 0 8px;
 padding:6px 10px;border:1px solid #ccc;border-radius:4px;font-size:12px}
dl.inputs div{display:flex;justify-content:space-between;gap:8px;border-bottom:1px dotted #ddd}
dt{color:#555}dd{margin:0;font-weight:600;font-variant-numeric:tabular-nums;text-align:right}
figure{margin:0 0 8px}
figure svg{display:block;width:100%;height:auto}
table{border-collapse:collapse;width:100%;font-size:12.5px;font-variant-numeric:tabular-nums}
caption{text-align:left;font-weight:700;font-size:13px;padding:0 0 4px}
th,td{padding:2px 7px;text-align:right;white-space:nowrap}
thead th{border-bottom:1px solid #888;font-weight:600;vertical-align:bottom}
thead tr:first-child th{border-bottom:1px solid #ccc}
th.group{text-align:center}
td.sep,th.sep{border-left:1px solid #ccc}
tbody tr:nth-child(even){background:#eef2f6}
tbody td:first-child{font-weight:700}
tbody tr.zero td{background:#fff3d6}
thead tr.again{display:none}
thead tr.again th{text-align:left;font-weight:700;font-size:13px;border-bottom:0;padding:0 0 4px;
 white-space:normal}
.unit{font-weight:400;color:#555}
p.note{font-size:11px;color:#555;margin:6px 0 0}
@page{margin:11mm 12mm}
@media print{
 body{margin:0;max-width:none;padding:0;font-size:11px}
 .card+.card{margin-top:0}
 h1{font-size:20px}
 dl.inputs{font-size:10.5px;gap:1px 14px}
 figure svg{max-height:var(--chart-print-height,108mm)}
 table{font-size:11.5px}
 th,td{padding:1.5px 6px}
 *{-webkit-print-color-adjust:exact;print-color-adjust:exact}
 figure,dl{break-inside:avoid}
 caption{display:none}
 thead tr.again{display:table-row}
}
)";

// Text that comes from a case, such as its id, its drag name or an error message, passes through
// here before it is joined to markup. Finished markup must not, or its tags would show as text.
std::string esc(std::string_view s) {
  return xml_escape(s);
}

// A missing value still gives a cell, an empty one, so the columns after it stay under their
// headings. With sep the cell draws the rule on its left that opens a group.
std::string cell(const std::optional<double>& v, int decimals, bool sep = false) {
  std::string out = sep ? "<td class=\"sep\">" : "<td>";
  if (v) out += fixed(*v, decimals, MINUS);
  return out + "</td>";
}

// Both parts are escaped here, so callers hand over plain text and no markup.
std::string item(std::string_view name, std::string_view value) {
  return "<div><dt>" + esc(name) + "</dt><dd>" + esc(value) + "</dd></div>\n";
}

// The physics hold their values in fixed working units (fps, inches, mph, degrees Fahrenheit), and
// with_unit shows each in the unit the run asked for. An entry that depends on an optional effect
// is added only when the case has it, so a plain shot keeps a short list.
std::string inputs_block(const CaseReport& r, const OutputUnits& units) {
  const TrajectoryInputs& in = r.record.physics;
  const std::string unit(unit_name(in.unit));
  std::string out = "<dl class=\"inputs\">\n";
  out += item("drag", r.record.drag_type);
  out += item("muzzle velocity", with_unit(in.muzzle_velocity_fps, units.velocity, 1));
  out += item("ballistic coefficient", short_fixed(in.ballistic_coefficient_lb_in2, 4));
  out += item("sight height", with_unit(in.sight_height_in, units.length, 3));
  // The height at the zero range is named only when it is not 0, so an ordinary zero on the line
  // of sight reads as the range alone. Without zeroing the match range decides nothing, and the
  // entry says so instead of showing it.
  if (r.result.zeroing) {
    out += item("zero",
                short_fixed(in.match_range_yd_or_m, 2) + " " + unit +
                    (in.match_height_in != 0 ? ", " + with_unit(in.match_height_in, units.length, 2)
                                             : std::string()));
  } else {
    out += item("zero", "none (elevation given)");
  }
  // Taken from the result and not from the inputs, so for a zeroed case it is the elevation the
  // search ended on.
  out += item("elevation", fixed(r.result.elevation_moa, 2, MINUS) + " MOA");
  out += item("cross wind", with_unit(in.cross_wind_mph, units.wind, 2));
  out += item("range wind", with_unit(in.range_wind_mph, units.wind, 2));
  out += item("atmosphere",
              in.atmosphere == StandardAtmosphere::icao ? "ICAO" : "Army Standard Metro");
  out += item("density ratio", short_fixed(in.density_ratio, 5));
  out += item("temperature", with_unit(in.temperature_f, units.temperature, 1));
  if (r.weight_gr) out += item("bullet weight", with_unit(*r.weight_gr, units.weight, 1));
  const std::string degrees = "\xC2\xB0";
  if (r.effects.look_angle) out += item("look angle", short_fixed(in.look_angle_deg, 2) + degrees);
  if (r.effects.cant) out += item("cant", short_fixed(in.cant_deg, 2) + degrees);
  if (in.coriolis) {
    out += item("latitude", short_fixed(in.latitude_deg, 2) + degrees);
    out += item("azimuth of fire", short_fixed(in.azimuth_deg, 2) + degrees);
  }
  // The sign of the twist carries its hand and 0 means that no spin was given. A twist of -10
  // inches is therefore shown as 10 inches per turn, left hand. The bullet's size and the
  // stability factor belong to the spin and are left out with it.
  if (in.spin.twist_in != 0) {
    out += item("twist", with_unit(std::fabs(in.spin.twist_in), units.length, 2) + " per turn, " +
                             (in.spin.twist_in > 0 ? "right" : "left") + " hand");
    out += item("bullet", with_unit(in.spin.diameter_in, units.length, 3) + ", " +
                              with_unit(in.spin.length_in, units.length, 3) + " long");
    if (r.stability_factor) out += item("stability factor", short_fixed(*r.stability_factor, 2));
  }
  // Two tests are needed, because a case can have the powder effect while the temperature of the
  // powder is still unknown.
  if (r.effects.powder && r.effects.powder->temperature) {
    out +=
        item("powder temperature", with_unit(*r.effects.powder->temperature, units.temperature, 1));
  }
  if (units.click) out += item("click", units.click->text);
  out += "</dl>\n";
  return out;
}

// The length a group of offsets shows beside its MOA and mil: its own unit, or the lengths'.
ShownUnit length_of(ShownUnit unit, const OutputUnits& units) {
  // The table has MOA and mil columns for the offset anyway. If the unit asked for is itself an
  // angle, the first column of the group would only repeat one of them, so it falls back to the
  // unit of lengths.
  return is_angle(unit) ? units.length : unit;
}

// Builds the heading rows and then one body row for each row of the report. Which columns exist
// depends on the case and the units alone (energy with a bullet weight, come-up and clicks with a
// click value), never on a single row. The column count, the headings and the cells test the same
// two conditions and have to be changed together.
std::string table_of(const CaseReport& r, const OutputUnits& units) {
  const TrajectoryInputs& in = r.record.physics;
  const bool energy = r.weight_gr.has_value();
  const std::string unit_short = in.unit == RangeUnit::yards ? "yd" : "m";
  const ShownUnit height = length_of(units.height, units);
  const ShownUnit deflection = length_of(units.deflection, units);
  std::string name = "Range card for " + esc(r.record.projectile_id) + ": " +
                     esc(r.record.drag_type) + ", " +
                     with_unit(in.muzzle_velocity_fps, units.velocity, 1);
  if (r.result.zeroing) {
    name += ", zeroed at " + short_fixed(in.match_range_yd_or_m, 2) + " " +
            std::string(unit_name(in.unit));
  }
  name += "; heights above and deflections from the line of sight";
  // Nine columns are there in any case: the range, three of height, three of deflection, the
  // velocity and the time. Energy adds one and the click value two, so a case with both has 12.
  // The repeated name spans this many columns and has to match the body.
  const int columns = 9 + (energy ? 1 : 0) + (units.click ? 2 : 0);
  // The name again in the head, which a printed table repeats on every page; in print it takes
  // the caption's place.
  std::string out = "<table>\n<caption>" + name + "</caption>\n<thead>\n<tr class=\"again\">" +
                    "<th colspan=\"" + std::to_string(columns) + "\" scope=\"colgroup\">" + name +
                    "</th></tr>\n";
  // The head has two rows. Range, velocity, time and energy span both of them, while height,
  // deflection and come-up only name their group here and leave the second row to their columns.
  // The second row therefore holds cells for the groups alone, in the same order.
  out += "<tr><th rowspan=\"2\" scope=\"col\">range<br><span class=\"unit\">" + unit_short +
         "</span></th>"
         "<th colspan=\"3\" scope=\"colgroup\" class=\"group sep\">height</th>"
         "<th colspan=\"3\" scope=\"colgroup\" class=\"group sep\">deflection</th>";
  if (units.click) out += "<th colspan=\"2\" scope=\"colgroup\" class=\"group sep\">come-up</th>";
  out += "<th rowspan=\"2\" scope=\"col\" class=\"sep\">velocity<br><span class=\"unit\">" +
         esc(label(units.velocity)) +
         "</span></th><th rowspan=\"2\" scope=\"col\">time<br><span class=\"unit\">s</span></th>";
  if (energy) {
    out += "<th rowspan=\"2\" scope=\"col\">energy<br><span class=\"unit\">" +
           esc(label(units.energy)) + "</span></th>";
  }
  out += "</tr>\n<tr><th scope=\"col\" class=\"sep\">" + esc(label(height)) +
         "</th><th scope=\"col\">MOA</th><th scope=\"col\">mil</th><th scope=\"col\" "
         "class=\"sep\">" +
         esc(label(deflection)) + "</th><th scope=\"col\">MOA</th><th scope=\"col\">mil</th>";
  // The come-up is headed with the unit of the click value, since the clicks beside it count steps
  // of that unit.
  if (units.click) {
    out += "<th scope=\"col\" class=\"sep\">" + esc(label(units.click->unit)) +
           "</th><th scope=\"col\">clicks</th>";
  }
  out += "</tr>\n</thead>\n<tbody>\n";
  // Built only when there are clicks to show. The loop below reads dope->rows[k] beside r.rows[k],
  // so it counts on the dope table having a row for each row of the report, in the same order and
  // with none left out.
  const std::optional<DopeTable> dope =
      units.click ? std::optional<DopeTable>(dope_table(r, units)) : std::nullopt;
  for (std::size_t k = 0; k < r.rows.size(); ++k) {
    const TrajectoryRow& row = r.rows[k];
    const ShooterColumns c = shooter_columns(row, in, r.weight_gr);
    // An exact comparison: a row is coloured only if the table has one at precisely the zero
    // range. With rows every 50 yards a zero at 100 is marked, while for a zero at 120 no row is.
    const bool at_zero = r.result.zeroing && row.range_yd_or_m == in.match_range_yd_or_m;
    out += at_zero ? "<tr class=\"zero\">" : "<tr>";
    out += "<td>" + short_fixed(row.range_yd_or_m, 2) + "</td>";
    // Each group opens with a converted length, whose cell carries the rule, followed by the two
    // angles that shooter_columns worked out. The order has to be that of the second heading row.
    out += cell(shown_value(row.height_in, height), 2, true) + cell(c.height_moa, 2) +
           cell(c.height_mil, 2);
    out += cell(shown_value(row.deflection_in, deflection), 2, true) + cell(c.deflection_moa, 2) +
           cell(c.deflection_mil, 2);
    if (dope) {
      const DopeRow& d = dope->rows[k];
      // The first come-up is the one shown beside the clicks, so a row needs at least one entry
      // here.
      out += cell(d.come_up.front(), 2, true);
      // A row without a click count gets an empty cell, which keeps it apart from a true count of
      // 0.
      out += "<td>" + (d.clicks ? fixed(static_cast<double>(*d.clicks), 0, MINUS) : "") + "</td>";
    }
    out += cell(shown_value(row.velocity_fps, units.velocity), 0, true) + cell(row.time_s, 3);
    if (energy) {
      // The column is there for the whole case once the bullet weight is known, but one row can
      // still lack a value. The conversion is applied only to a value that exists, and a missing
      // one gives an empty cell.
      out += cell(c.energy_ftlb ? std::optional<double>(shown_value(*c.energy_ftlb, units.energy))
                                : std::nullopt,
                  0);
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  return out;
}

// The marks drawn on the chart, by name and place, and the point-blank range and the danger
// space when the case asks for them.
std::string findings_of(const CaseReport& r, const OutputUnits& units) {
  // The result may stay empty: a case with no marks and no findings adds nothing under its table,
  // not even an empty paragraph.
  std::string out;
  const std::string unit = r.record.physics.unit == RangeUnit::yards ? " yd" : " m";
  // An absent list and an empty one are treated alike, since a heading with nothing after it would
  // say nothing.
  if (r.marks && !r.marks->empty()) {
    out += "<p class=\"marks\">Marks: ";
    bool first = true;
    for (const Mark& mark : *r.marks) {
      out += first ? "" : "; ";
      first = false;
      out += esc(mark_title(mark.kind)) + " " + fixed(mark.row.range_yd_or_m, 1, MINUS) + unit;
      // The apex is the one mark that also gets its height, in the unit of lengths. For the others
      // the range is all that is printed here.
      if (mark.kind == MarkKind::apex) {
        out += ", " + fixed(shown_value(mark.row.height_in, units.length), 2, MINUS) + " " +
               std::string(label(units.length));
      }
    }
    out += ".</p>\n";
  }
  // These lines come as plain text shared with other formats, so they are escaped here and each is
  // wrapped in a paragraph.
  for (const std::string& line : finding_lines(r))
    out += "<p class=\"finding\">" + esc(line) + "</p>\n";
  return out;
}

}  // namespace

// Consumes the report. The points of both curves have to be taken first, because picture_case then
// moves the report into drawn. From there on only r, which refers to the copy inside drawn, may be
// read; the parameter has been moved from.
std::string html_card_of(CaseReport&& report, ChartSize size, const OutputUnits& units) {
  // The card's chart is of this case alone, so its scale is known now: every state is drawn.
  SightPoints points = sight_points(report, units);
  const PictureCase drawn = picture_case(std::move(report), SightCurve(std::move(points.height)),
                                         SightCurve(std::move(points.deflection)));
  const CaseReport& r = drawn.report;
  // The case number makes the ids of the section and its heading distinct, so several cards can
  // share one page and aria-labelledby still finds its own heading.
  const std::string anchor = "case-" + std::to_string(r.number);
  std::string out = "<section class=\"card\" id=\"" + anchor + "\" aria-labelledby=\"" + anchor +
                    "-name\">\n<h1 id=\"" + anchor + "-name\">" + esc(r.record.projectile_id) +
                    "</h1>\n";
  out += "<p class=\"load\">" + esc(r.record.drag_type) + std::string(MIDDOT) +
         with_unit(r.record.physics.muzzle_velocity_fps, units.velocity, 1) + std::string(MIDDOT) +
         "BC " + short_fixed(r.record.physics.ballistic_coefficient_lb_in2, 4);
  out += "</p>\n";
  // A failed case keeps its name and load so the reader can tell which one it was, then closes the
  // section. Everything below reads the result and the rows and is skipped.
  if (r.error) {
    out += "<p class=\"error\" role=\"alert\">Not computed: " + esc(r.error->what()) + "</p>\n";
    out += "</section>\n";
    return out;
  }
  out += inputs_block(r, units);
  // On paper the chart gives way to the table's rows (and the lines of the marks and
  // findings under it), so that a card of two dozen rows still fits one page: about 5 mm a
  // row, 40 mm for the name and the inputs.
  const double lines = static_cast<double>(r.rows.size() + 3 + finding_lines(r).size()) +
                       (r.marks && !r.marks->empty() ? 2 : 0);
  // Takes a printable height of 250 mm and gives the chart what is left. 24 rows with no marks or
  // findings count as 27 lines, or 135 mm, which leaves 75 mm. 12 rows would leave 135 mm and are
  // held to 118; 30 rows would leave 45 mm and get 60, below which the chart is not shrunk, so a
  // longer table may run on to another page.
  const double chart_mm = std::clamp(250 - 40 - lines * 5.0, 60.0, 118.0);
  // The height is handed over as a CSS variable that only the print rules read, so on screen the
  // chart keeps its full width. The case is passed as a span of one because svg_element draws a
  // list of cases.
  out += "<figure style=\"--chart-print-height:" + short_fixed(chart_mm, 0) + "mm\">\n" +
         svg_element(std::span(&drawn, 1), size, anchor + "-", false, units) + "</figure>\n";
  out += table_of(r, units);
  out += findings_of(r, units);
  out += "</section>\n";
  return out;
}

// The cards are finished markup and are joined as they are; only the title is escaped here.
// first_id is used when there is exactly one card and is ignored otherwise.
std::string html_page(const std::vector<std::string>& cards, std::string_view first_id) {
  std::string title = "Range card";
  if (cards.size() == 1) title += " \xE2\x80\x94 " + std::string(first_id);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      esc(title) + "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n";
  for (const std::string& card : cards)
    out += card;
  // Zero cards still give a complete page with a line of text, not an empty body.
  if (cards.empty()) out += "<p>No case to show.</p>\n";
  out += "</body>\n</html>\n";
  return out;
}

// html_card_of consumes its report, so each one is copied first and the caller's cases stay
// intact.
std::string html_card(std::span<const CaseReport> cases, ChartSize size, const OutputUnits& units) {
  std::vector<std::string> cards;
  for (const CaseReport& r : cases)
    cards.push_back(html_card_of(CaseReport(r), size, units));
  // front() may not be called on an empty span, so the id is left empty when there are no cases.
  return html_page(cards, cases.empty() ? std::string_view() : cases.front().record.projectile_id);
}

}  // namespace kv::rangecard

namespace kv::rangecard {

namespace {

constexpr double MM_PER_IN = MM_PER_INCH;
// The smallest figures a dope card prints (6 pt), and the size it tries to keep (8.5 pt).
constexpr double SMALLEST_FIGURES_MM = 2.1;
// card_layout looks for a layout at this size first and goes down to the smallest figures only if
// no choice of columns and blocks reaches it.
constexpr double READABLE_FIGURES_MM = 3.0;
// A cap, so that a card with a handful of rows does not blow its figures up to fill the space.
constexpr double LARGEST_FIGURES_MM = 7.0;
// Taken off all four sides in figures_for and written into the page's style by dope_page, so the
// space reckoned with is the space printed on.
constexpr double CARD_PADDING_MM = 2.5;
// A digit of DejaVu Sans, with room to spare, over its font size; a row over its figures.
constexpr double DIGIT_EM = 0.64;
// The same factor as the line height of td in the style of dope_page. If one is changed without
// the other, rows run off the card or leave it partly empty.
constexpr double ROW_EM = 1.2;

// A column of the dope card: what it holds, its heading, its unit, its widest text in
// characters, and the order in which the columns give way on a small card (the highest first).
struct CardColumn {
  enum class Kind { range, come_up, clicks, hold, hold_per_wind } kind;
  std::string heading;
  std::string unit;
  // An estimate fixed when the column is set up and not measured from the rows; figures_for turns
  // it into the column's width. A value longer than this would make the table wider than reckoned.
  int chars;
  int priority;
  // An index into DopeRow::come_up, read only for a column of kind come_up.
  std::size_t come_up = 0;  // which come-up unit
};

// The columns of a card that keeps `count` of them, in their order.
std::vector<CardColumn> kept_columns(const std::vector<CardColumn>& columns, std::size_t count) {
  // Finds the count-th lowest priority and keeps each column up to it, so the order on the card
  // does not change. Columns that share a priority stay or go together, and the result can be
  // longer than count: with priorities 0, 1, 5, 5, 3, 4 a count of 5 keeps all six, a count of 4
  // drops both fives. count must lie between 1 and the number of columns.
  std::vector<int> priorities;
  for (const CardColumn& column : columns)
    priorities.push_back(column.priority);
  std::sort(priorities.begin(), priorities.end());
  std::vector<CardColumn> kept;
  for (const CardColumn& column : columns) {
    if (column.priority <= priorities[count - 1]) kept.push_back(column);
  }
  return kept;
}

// How a card lays out its rows: the columns kept, the blocks of rows side by side, the size
// of the figures.
struct CardLayout {
  // The count to hand to kept_columns, not necessarily the number of columns that come out of it.
  // 0 means that no layout fits.
  std::size_t columns = 0;
  int blocks = 1;
  double figures_mm = 0;
};

// The size of the heading's lines, from the card's width.
double name_mm(const CardSize& size) {
  // A twenty-fifth of the width within limits: a card 105 mm wide gets 4.2 mm, one of 50.8 mm
  // would get 2.03 and is raised to 2.4.
  return std::clamp(size.width_mm / 25, 2.4, 4.5);
}
double line_mm(const CardSize& size) {
  // Also the size of the table's headings. At a name of 2.4 mm, 0.7 of it would be 1.68, so the
  // floor of 2 mm applies.
  return std::max(2.0, name_mm(size) * 0.7);
}
bool short_heading(const CardSize& size) {
  // Asked both when the space is reckoned and when the card is written. The two must agree, or the
  // conditions would be printed in room that was not set aside for them.
  return size.height_mm < 60;
}

// The largest figures for `rows` rows of `columns` in `blocks`, within the card.
double figures_for(const CardSize& size, const std::vector<CardColumn>& columns, std::size_t rows,
                   int blocks) {
  const double inner_w = size.width_mm - 2 * CARD_PADDING_MM;
  const double inner_h = size.height_mm - 2 * CARD_PADDING_MM;
  // The name, the load, and the conditions on up to two lines.
  const double heading = (name_mm(size) + line_mm(size) * (short_heading(size) ? 1 : 3)) * 1.15 + 1;
  // The column headings take two lines, the name and the unit, at the line height of 1.25 that th
  // has in the style. With a height of 127 mm the same card keeps about 104.8 mm for its rows.
  const double table_h = inner_h - heading - line_mm(size) * 2 * 1.25;
  // Each column counts one character more than its widest text, as the gap to its neighbour.
  int chars = 0;
  for (const CardColumn& column : columns)
    chars += column.chars + 1;
  // Rounded up, so the first blocks are full and the last may be shorter: 20 rows in three blocks
  // make 7 a block. Zero rows make 0, and the floating-point division below then gives infinity,
  // which leaves the width or the cap to decide.
  const std::size_t per_block = (rows + blocks - 1) / blocks;
  const double by_height = table_h / (static_cast<double>(per_block) * ROW_EM);
  // The 2 mm between blocks is the gap of .blocks in the style. Four columns of 5, 6, 7 and 5
  // characters count as 27, so one block in 71.2 mm allows figures of about 4.1 mm.
  const double by_width = (inner_w - (blocks - 1) * 2.0) / (blocks * chars * DIGIT_EM);
  return std::min({by_height, by_width, LARGEST_FIGURES_MM});
}

// The most columns (down to the range and the first come-up) in one to three blocks of rows at
// readable figures, else at the smallest; none when even those do not fit.
CardLayout card_layout(const CardSize& size, const std::vector<CardColumn>& columns,
                       std::size_t rows) {
  // The order of the loops is the order of preference: columns are given up before the figures
  // fall below the readable size, and blocks are added before a column is given up. The first
  // layout that is large enough wins, even if a later one had larger figures.
  for (const double wanted : {READABLE_FIGURES_MM, SMALLEST_FIGURES_MM}) {
    // Stops at two, which keeps the range and the column of priority 1.
    for (std::size_t count = columns.size(); count >= 2; --count) {
      for (int blocks = 1; blocks <= 3; ++blocks) {
        // Take 40 rows and those four columns, of priorities 0, 1, 3 and 4, on a card of 76.2 by
        // 127 mm. One block allows 2.18 mm by height and two allow 2.00 mm by width. Three columns
        // in two blocks reach 2.57, still under 3. Two columns in two blocks reach 4.16 mm, so the
        // card drops both wind columns and keeps readable figures.
        const double f = figures_for(size, kept_columns(columns, count), rows, blocks);
        if (f >= wanted) return {count, blocks, f};
      }
    }
  }
  // The default layout has 0 columns, which dope_card_of turns into an error.
  return {};
}

std::string mm(double v) {
  return short_fixed(v, 2) + "mm";
}

}  // namespace

// Accepts a name from the table or a width and height with a unit, and returns nothing for any
// other text. Sizes are kept in millimetres.
std::optional<CardSize> parse_card_size(std::string_view text) {
  struct Named {
    std::string_view name;
    double width_mm, height_mm;
  };
  static constexpr Named NAMED[] = {
      {"3x5in", 3 * MM_PER_IN, 5 * MM_PER_IN},
      {"4x6in", 4 * MM_PER_IN, 6 * MM_PER_IN},
      {"a6", 105, 148},
      {"a7", 74, 105},
      {"scope-cap", 2 * MM_PER_IN, 1.5 * MM_PER_IN},
  };
  std::string lower;
  // Case and spaces do not matter, so "4 X 6 in" finds the name 4x6in. The cast is needed because
  // std::tolower is undefined for a negative char.
  for (const char c : text) {
    if (c != ' ') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const Named& named : NAMED) {
    if (lower == named.name)
      return CardSize{named.width_mm, named.height_mm, std::string(named.name)};
  }
  // WxH and a unit.
  double scale = 0;
  // The unit is cut off the end and leaves its factor to millimetres in scale. Text without a unit
  // keeps scale at 0 and is refused below, because a bare 3x5 could mean anything.
  for (const auto& [unit, factor] : {std::pair{"in", MM_PER_IN}, {"cm", 10.0}, {"mm", 1.0}}) {
    if (lower.size() > 2 && lower.ends_with(unit)) {
      scale = factor;
      lower.resize(lower.size() - 2);
      break;
    }
  }
  const std::size_t x = lower.find('x');
  if (scale == 0 || x == std::string::npos) return std::nullopt;
  // Only digits and at most one point get through, in no more than eight characters. Signs,
  // exponents and a second x are refused, so std::stod has a number it can read to the end and
  // does not throw.
  const auto number = [](const std::string& digits) -> std::optional<double> {
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(digits.begin(), digits.end(), '.') > 1 || digits == ".")
      return std::nullopt;
    return std::stod(digits);
  };
  const auto w = number(lower.substr(0, x));
  const auto h = number(lower.substr(x + 1));
  if (!w || !h) return std::nullopt;
  // The limits apply to the shorter and the longer side, whichever way round they were given:
  // 8.5x11in and 11x8.5in both pass. The sides may run from 1 by 1.5 inches to 8.5 by 11, and the
  // 1e-9 keeps rounding in the conversion from refusing a size exactly on a limit.
  const double a = std::min(*w, *h) * scale;
  const double b = std::max(*w, *h) * scale;
  if (a < 1 * MM_PER_IN - 1e-9 || b < 1.5 * MM_PER_IN - 1e-9 || a > 8.5 * MM_PER_IN + 1e-9 ||
      b > 11 * MM_PER_IN + 1e-9)
    return std::nullopt;
  // Width and height keep the order they were given in, and the name is the text as typed, which
  // the error about rows that do not fit then quotes.
  return CardSize{*w * scale, *h * scale, std::string(text)};
}

// Works in two passes: it first settles which columns, how many blocks and what figure size fit
// the card, and only then writes the rows. A computed case whose rows do not fit ends in an error
// rather than in a card with rows cut off.
std::string dope_card_of(const CaseReport& r, const CardSize& size, const OutputUnits& units) {
  const TrajectoryInputs& in = r.record.physics;
  const std::string anchor = "case-" + std::to_string(r.number);
  std::string out = "<section class=\"dope\" id=\"" + anchor + "\" aria-labelledby=\"" + anchor +
                    "-name\">\n<h1 id=\"" + anchor + "-name\">" + esc(r.record.projectile_id) +
                    "</h1>\n";
  std::string load = esc(r.record.drag_type) + std::string(MIDDOT) +
                     with_unit(in.muzzle_velocity_fps, units.velocity, 1) + std::string(MIDDOT) +
                     "BC " + short_fixed(in.ballistic_coefficient_lb_in2, 4);
  if (r.weight_gr) load += std::string(MIDDOT) + with_unit(*r.weight_gr, units.weight, 1);
  // Leaves before the conditions and the dope table are worked out, since those need a computed
  // case.
  if (r.error) {
    out += "<p>" + load +
           "</p>\n<p class=\"error\" role=\"alert\">Not computed: " + esc(r.error->what()) +
           "</p>\n</section>\n";
    return out;
  }
  // The first condition is taken to be the zero, which a small card relies on when it moves that
  // one value into the load line.
  std::vector<Condition> conditions = conditions_of(r, true, units);
  if (short_heading(size)) {
    // A small card names the zero with the load and leaves the rest to the bigger ones.
    if (!conditions.front().value.empty())
      load += std::string(MIDDOT) + "zero " + conditions.front().value;
    out += "<p>" + load + "</p>\n";
  } else {
    out += "<p>" + load + "</p>\n<p class=\"conditions\">" + esc(conditions_text(conditions)) +
           "</p>\n";
  }

  // rows below points into this table, so it has to live until the last row is written.
  const DopeTable table = dope_table(r, units);
  // The muzzle has no come-up.
  std::vector<const DopeRow*> rows;
  for (const DopeRow& d : table.rows) {
    if (d.row->range_yd_or_m > 0) rows.push_back(&d);
  }
  const std::string range_unit = in.unit == RangeUnit::yards ? "yd" : "m";
  using Kind = CardColumn::Kind;
  // What is dialled gives way last: the clicks, or the first come-up.
  std::vector<CardColumn> all = {{Kind::range, "range", range_unit, 5, 0}};
  // The first come-up gets priority 1, or 2 when there are clicks, which then take 1. Further
  // come-up units share 5 and are dropped first, all together. With clicks and two units the order
  // of going is the second come-up, the hold per unit of wind, the hold, then the first come-up.
  for (std::size_t k = 0; k < table.come_up_units.size(); ++k) {
    all.push_back({Kind::come_up, "come-up", std::string(label(table.come_up_units[k])), 6,
                   k == 0 ? (units.click ? 2 : 1) : 5, k});
  }
  if (units.click) all.push_back({Kind::clicks, "clicks", units.click->text, 4, 1});
  // Seven characters hold a value such as 12.34 with a space and the letter of its side.
  all.push_back({Kind::hold, "wind " + with_unit(in.cross_wind_mph, units.wind, 1),
                 std::string(label(table.hold_unit)), 7, 3});
  all.push_back({Kind::hold_per_wind, "per 1 " + std::string(label(units.wind)),
                 std::string(label(table.hold_unit)), 5, 4});
  const CardLayout layout = card_layout(size, all, rows.size());
  // error_stop must not return here: kept_columns would read in front of its list with a count of
  // 0.
  if (layout.columns == 0) {
    error_stop(ErrorCode::illegal_argument, Place::none,
               std::to_string(rows.size()) + " rows do not fit a " + size.name +
                   " card at a readable size: take a longer --step, a shorter --to or a larger "
                   "--card-size");
  }
  // The same call with the same count as in card_layout, so the columns written are those that
  // were measured.
  const std::vector<CardColumn> columns = kept_columns(all, layout.columns);
  // Gives the text of one cell, empty when the row has no such value. It is put into the page
  // unescaped, which holds as long as it consists of numbers and the letter of a side.
  const auto value_of = [&](const DopeRow& d, const CardColumn& column) -> std::string {
    switch (column.kind) {
      case Kind::range:
        return short_fixed(d.row->range_yd_or_m, 2);
      case Kind::clicks:
        return d.clicks ? fixed(static_cast<double>(*d.clicks), 0, MINUS) : "";
      case Kind::come_up:
        return d.come_up[column.come_up] ? fixed(*d.come_up[column.come_up], 2, MINUS) : "";
      case Kind::hold_per_wind:
        return d.hold_per_wind ? fixed(*d.hold_per_wind, 2) : "";
      case Kind::hold:
        break;
    }
    // The hold is shown without a sign and with the side it is on, L for negative and R for the
    // rest. The test for zero is made on the rounded text, so -0.004 reads 0.00 with no side,
    // while 0.006 reads 0.01 R.
    if (!d.hold) return {};
    const std::string held = fixed(std::fabs(*d.hold), 2);
    if (held.find_first_not_of("0.") == std::string::npos) return held;
    return held + (*d.hold < 0 ? " L" : " R");
  };
  // Has to round up exactly as figures_for does, or a block would hold more rows than its height
  // was reckoned for.
  const std::size_t per_block = (rows.size() + layout.blocks - 1) / layout.blocks;
  // The figure size set here is inherited by the table's cells; the headings have a size of their
  // own in the style.
  out += "<div class=\"blocks\" style=\"font-size:" + mm(layout.figures_mm) + "\">\n";
  for (int b = 0; b < layout.blocks; ++b) {
    out += "<table>\n<thead><tr>";
    for (const CardColumn& column : columns) {
      out += "<th scope=\"col\">" + esc(column.heading) + "<br><span class=\"unit\">" +
             esc(column.unit) + "</span></th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    // The end is cut to the number of rows, so the last block may be short or empty: 20 rows in
    // three blocks give 7, 7 and 6, while 4 rows give 2, 2 and 0.
    for (std::size_t i = b * per_block; i < std::min(rows.size(), (b + 1) * per_block); ++i) {
      const DopeRow& d = *rows[i];
      // The row is recognised by its mark, unlike in table_of, which compares the ranges.
      const bool zero = std::find(d.marks.begin(), d.marks.end(), "zero") != d.marks.end();
      out += zero ? "<tr class=\"zero\">" : "<tr>";
      for (const CardColumn& column : columns)
        out += "<td>" + value_of(d, column) + "</td>";
      out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  out += "</div>\n</section>\n";
  return out;
}

std::string dope_page(const std::vector<std::string>& cards, std::string_view first_id,
                      const CardSize& size) {
  std::string title = "Dope card";
  if (cards.size() == 1) title += " \xE2\x80\x94 " + std::string(first_id);
  // The card is the page: @W by @H, the name @N high, the other lines @L.
  std::string style = R"(
@page{size:@W @H;margin:0}
*{box-sizing:border-box}
html{background:#fff;color:#111}
body{margin:0;font-family:"DejaVu Sans","Liberation Sans",Arial,Helvetica,sans-serif}
.dope{width:@W;height:@H;padding:@P;overflow:hidden;break-after:page}
.dope:last-child{break-after:auto}
h1,p{margin:0;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
h1{font-size:@N;line-height:1.15}
p{font-size:@L;line-height:1.15;color:#333}
p.conditions{white-space:normal;display:-webkit-box;-webkit-line-clamp:2;-webkit-box-orient:vertical}
.blocks{display:flex;gap:2mm;margin-top:1mm;align-items:flex-start}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;flex:1}
th{font-size:@L;font-weight:600;line-height:1.25;text-align:right;padding:0 .6mm;
 border-bottom:.3mm solid #555;white-space:nowrap}
td{line-height:1.2;text-align:right;padding:0 .6mm;white-space:nowrap;font-weight:600}
td:first-child{font-weight:400;color:#333}
.unit{font-weight:400;color:#555}
tbody tr:nth-child(even){background:#eef2f6}
tbody tr.zero td{background:#fff3d6}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
)";
  // The marks are case-sensitive, which is why @P leaves the rule @page alone. The sizes come from
  // the same functions figures_for used, so the printed heading takes the room that was set aside
  // for it.
  for (const auto& [mark, value] :
       {std::pair{"@W", mm(size.width_mm)}, std::pair{"@H", mm(size.height_mm)},
        std::pair{"@P", mm(CARD_PADDING_MM)}, std::pair{"@N", mm(name_mm(size))},
        std::pair{"@L", mm(line_mm(size))}}) {
    // Searches from the start after each replacement and ends when the mark is gone, so a value
    // must never contain the mark it replaces.
    for (std::size_t at; (at = style.find(mark)) != std::string::npos;)
      style.replace(at, 2, value);
  }
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      esc(title) + "</title>\n<style>" + style + "</style>\n</head>\n<body>\n";
  for (const std::string& card : cards)
    out += card;
  if (cards.empty()) out += "<p>No case to show.</p>\n";
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace kv::rangecard
