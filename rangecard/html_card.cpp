// The printable range card: one page per case with the load's name on top, its inputs, its
// chart and its table in the shooter's columns. Styles are inline and nothing is fetched, so
// the page reads the same from a file, a mail or paper.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "rangecard/chart_scale.hpp"
#include "rangecard/columns.hpp"
#include "rangecard/formats.hpp"
#include "rangecard/picture_case.hpp"
#include "rangecard/pictures.hpp"
#include "rangecard/svg_chart.hpp"

namespace kv::rangecard {

namespace {

constexpr std::string_view MINUS = "\xE2\x88\x92";
constexpr std::string_view MIDDOT = " \xC2\xB7 ";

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
}
)";

std::string esc(std::string_view s) {
  return xml_escape(s);
}

std::string cell(const std::optional<double>& v, int decimals, bool sep = false) {
  std::string out = sep ? "<td class=\"sep\">" : "<td>";
  if (v) out += fixed(*v, decimals, MINUS);
  return out + "</td>";
}

std::string item(std::string_view name, std::string_view value) {
  return "<div><dt>" + esc(name) + "</dt><dd>" + esc(value) + "</dd></div>\n";
}

std::string inputs_block(const CaseReport& r) {
  const TrajectoryInputs& in = r.record.physics;
  const std::string unit(unit_name(in.unit));
  std::string out = "<dl class=\"inputs\">\n";
  out += item("drag", r.record.drag_type);
  out += item("muzzle velocity", short_fixed(in.muzzle_velocity_fps, 1) + " ft/s");
  out += item("ballistic coefficient", short_fixed(in.ballistic_coefficient_lb_in2, 4));
  out += item("sight height", short_fixed(in.sight_height_in, 3) + " in");
  if (r.result.zeroing) {
    out += item("zero",
                short_fixed(in.match_range_yd_or_m, 2) + " " + unit +
                    (in.match_height_in != 0 ? ", " + short_fixed(in.match_height_in, 2) + " in"
                                             : std::string()));
  } else {
    out += item("zero", "none (elevation given)");
  }
  out += item("elevation", fixed(r.result.elevation_moa, 2, MINUS) + " MOA");
  out += item("cross wind", short_fixed(in.cross_wind_mph, 2) + " mph");
  out += item("range wind", short_fixed(in.range_wind_mph, 2) + " mph");
  out += item("atmosphere",
              in.atmosphere == StandardAtmosphere::icao ? "ICAO" : "Army Standard Metro");
  out += item("density ratio", short_fixed(in.density_ratio, 5));
  out += item("temperature", short_fixed(in.temperature_f, 1) +
                                 " \xC2\xB0"
                                 "F");
  if (r.weight_gr) out += item("bullet weight", short_fixed(*r.weight_gr, 1) + " gr");
  const std::string degrees = "\xC2\xB0";
  if (r.effects.look_angle) out += item("look angle", short_fixed(in.look_angle_deg, 2) + degrees);
  if (r.effects.cant) out += item("cant", short_fixed(in.cant_deg, 2) + degrees);
  if (in.coriolis) {
    out += item("latitude", short_fixed(in.latitude_deg, 2) + degrees);
    out += item("azimuth of fire", short_fixed(in.azimuth_deg, 2) + degrees);
  }
  if (in.spin.twist_in != 0) {
    out += item("twist", short_fixed(std::fabs(in.spin.twist_in), 2) + " in per turn, " +
                             (in.spin.twist_in > 0 ? "right" : "left") + " hand");
    out += item("bullet", short_fixed(in.spin.diameter_in, 3) + " in, " +
                              short_fixed(in.spin.length_in, 3) + " in long");
    if (r.stability_factor) out += item("stability factor", short_fixed(*r.stability_factor, 2));
  }
  if (r.effects.powder && r.effects.powder->temperature) {
    out += item("powder temperature",
                short_fixed(*r.effects.powder->temperature, 1) + " " + degrees + "F");
  }
  out += "</dl>\n";
  return out;
}

std::string table_of(const CaseReport& r) {
  const TrajectoryInputs& in = r.record.physics;
  const bool energy = r.weight_gr.has_value();
  const std::string unit_short = in.unit == RangeUnit::yards ? "yd" : "m";
  std::string out = "<table>\n<caption>Range card for " + esc(r.record.projectile_id) + ": " +
                    esc(r.record.drag_type) + ", " + short_fixed(in.muzzle_velocity_fps, 1) +
                    " ft/s";
  if (r.result.zeroing) {
    out += ", zeroed at " + short_fixed(in.match_range_yd_or_m, 2) + " " +
           std::string(unit_name(in.unit));
  }
  out += "; heights above and deflections from the line of sight</caption>\n<thead>\n";
  out += "<tr><th rowspan=\"2\" scope=\"col\">range<br><span class=\"unit\">" + unit_short +
         "</span></th>"
         "<th colspan=\"3\" scope=\"colgroup\" class=\"group sep\">height</th>"
         "<th colspan=\"3\" scope=\"colgroup\" class=\"group sep\">deflection</th>"
         "<th rowspan=\"2\" scope=\"col\" class=\"sep\">velocity<br><span class=\"unit\">ft/s"
         "</span></th><th rowspan=\"2\" scope=\"col\">time<br><span class=\"unit\">s</span></th>";
  if (energy) {
    out +=
        "<th rowspan=\"2\" scope=\"col\">energy<br><span class=\"unit\">ft\xC2\xB7lb</span>"
        "</th>";
  }
  out +=
      "</tr>\n<tr><th scope=\"col\" class=\"sep\">in</th><th scope=\"col\">MOA</th>"
      "<th scope=\"col\">mil</th><th scope=\"col\" class=\"sep\">in</th>"
      "<th scope=\"col\">MOA</th><th scope=\"col\">mil</th></tr>\n</thead>\n<tbody>\n";
  for (const TrajectoryRow& row : r.rows) {
    const ShooterColumns c = shooter_columns(row, in, r.weight_gr);
    const bool at_zero = r.result.zeroing && row.range_yd_or_m == in.match_range_yd_or_m;
    out += at_zero ? "<tr class=\"zero\">" : "<tr>";
    out += "<td>" + short_fixed(row.range_yd_or_m, 2) + "</td>";
    out += cell(row.height_in, 2, true) + cell(c.height_moa, 2) + cell(c.height_mil, 2);
    out += cell(row.deflection_in, 2, true) + cell(c.deflection_moa, 2) + cell(c.deflection_mil, 2);
    out += cell(row.velocity_fps, 0, true) + cell(row.time_s, 3);
    if (energy) out += cell(c.energy_ftlb, 0);
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  return out;
}

// The marks drawn on the chart, by name and place, and the point-blank range and the danger
// space when the case asks for them.
std::string findings_of(const CaseReport& r) {
  std::string out;
  const std::string unit = r.record.physics.unit == RangeUnit::yards ? " yd" : " m";
  if (r.marks && !r.marks->empty()) {
    out += "<p class=\"marks\">Marks: ";
    bool first = true;
    for (const Mark& mark : *r.marks) {
      out += first ? "" : "; ";
      first = false;
      out += esc(mark_title(mark.kind)) + " " + fixed(mark.row.range_yd_or_m, 1, MINUS) + unit;
      if (mark.kind == MarkKind::apex) out += ", " + fixed(mark.row.height_in, 2, MINUS) + " in";
    }
    out += ".</p>\n";
  }
  for (const std::string& line : finding_lines(r))
    out += "<p class=\"finding\">" + esc(line) + "</p>\n";
  return out;
}

}  // namespace

std::string html_card_of(CaseReport&& report, ChartSize size) {
  // The card's chart is of this case alone, so its scale is known now: every state is drawn.
  SightPoints points = sight_points(report);
  const PictureCase drawn = picture_case(std::move(report), SightCurve(std::move(points.height)),
                                         SightCurve(std::move(points.deflection)));
  const CaseReport& r = drawn.report;
  const std::string anchor = "case-" + std::to_string(r.number);
  std::string out = "<section class=\"card\" id=\"" + anchor + "\" aria-labelledby=\"" + anchor +
                    "-name\">\n<h1 id=\"" + anchor + "-name\">" + esc(r.record.projectile_id) +
                    "</h1>\n";
  out += "<p class=\"load\">" + esc(r.record.drag_type) + std::string(MIDDOT) +
         short_fixed(r.record.physics.muzzle_velocity_fps, 1) + " ft/s" + std::string(MIDDOT) +
         "BC " + short_fixed(r.record.physics.ballistic_coefficient_lb_in2, 4);
  out += "</p>\n";
  if (r.error) {
    out += "<p class=\"error\" role=\"alert\">Not computed: " + esc(r.error->what()) + "</p>\n";
    out += "</section>\n";
    return out;
  }
  out += inputs_block(r);
  // On paper the chart gives way to the table's rows (and the lines of the marks and
  // findings under it), so that a card of two dozen rows still fits one page: about 5 mm a
  // row, 40 mm for the name and the inputs.
  const double lines = static_cast<double>(r.rows.size() + 3 + finding_lines(r).size()) +
                       (r.marks && !r.marks->empty() ? 2 : 0);
  const double chart_mm = std::clamp(250 - 40 - lines * 5.0, 60.0, 118.0);
  out += "<figure style=\"--chart-print-height:" + short_fixed(chart_mm, 0) + "mm\">\n" +
         svg_element(std::span(&drawn, 1), size, anchor + "-", false) + "</figure>\n";
  out += table_of(r);
  out += findings_of(r);
  out += "</section>\n";
  return out;
}

std::string html_page(const std::vector<std::string>& cards, std::string_view first_id) {
  std::string title = "Range card";
  if (cards.size() == 1) title += " \xE2\x80\x94 " + std::string(first_id);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      esc(title) + "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n";
  for (const std::string& card : cards)
    out += card;
  if (cards.empty()) out += "<p>No case to show.</p>\n";
  out += "</body>\n</html>\n";
  return out;
}

std::string html_card(std::span<const CaseReport> cases, ChartSize size) {
  std::vector<std::string> cards;
  for (const CaseReport& r : cases)
    cards.push_back(html_card_of(CaseReport(r), size));
  return html_page(cards, cases.empty() ? std::string_view() : cases.front().record.projectile_id);
}

}  // namespace kv::rangecard
