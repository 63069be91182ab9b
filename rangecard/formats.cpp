/*
 * Holds the list of output formats by name and the pieces of text they share. find_format looks a
 * name up in the list and hands back the factory that makes the format. The append functions add a
 * number or a quoted text to the end of a string the caller is building. rows_with_marks and
 * finding_lines turn parts of a computed report into rows and lines ready to print.
 */
#include "rangecard/formats.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "rangecard/chart_scale.hpp"
#include "rangecard/picture_formats.hpp"
#include "rangecard/text_formats.hpp"

namespace kv::rangecard {

const std::vector<std::pair<std::string_view, FormatFactory>>& formats() {
  // Built on the first call and kept until the program ends, so the pointers find_format returns
  // stay valid.
  static const std::vector<std::pair<std::string_view, FormatFactory>> all{
      {"table", make_table_format}, {"text", make_text_format},   {"csv", make_csv_format},
      {"json", make_json_format},   {"jsonl", make_jsonl_format}, {"svg", make_svg_format},
      {"html", make_html_format},   {"plot", make_plot_format},   {"dope", make_dope_format},
  };
  return all;
}

// The match is exact, upper and lower case included; an unknown name gives null, which the caller
// must check.
const FormatFactory* find_format(std::string_view name) {
  for (const auto& [format_name, factory] : formats()) {
    if (format_name == name) return &factory;
  }
  return nullptr;
}

void append_number(std::string& out, double value) {
  std::array<char, 32> buffer;
  // Without a precision, std::to_chars writes the shortest text that reads back as the same
  // double, with a point whatever the locale: 0.1 stays 0.1.
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;  // 32 characters hold every double
  out.append(buffer.data(), end);
}

void append_csv_text(std::string& out, std::string_view text) {
  // Only a comma, quote or line break calls for quoting. Quotes inside are doubled: a"b becomes
  // "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_json_text(std::string& out, std::string_view text) {
  // Bytes that are not UTF-8 become U+FFFD rather than breaking the document.
  out += nlohmann::json(std::string(text))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view range_key(RangeUnit unit) {
  return unit == RangeUnit::yards ? "range_yd" : "range_m";
}

// The result holds pointers into `report`, which must outlive it. An ordinary row has a null mark.
std::vector<MarkedRow> rows_with_marks(const CaseReport& report) {
  std::vector<MarkedRow> rows;
  rows.reserve(report.rows.size() + (report.marks ? report.marks->size() : 0));
  std::size_t next = 0;
  // `next` carries on from call to call, so the marks must be in ascending range. The test is
  // strict, so a mark at a row's own range follows it: rows 100 and 200 with marks 150 and 200
  // give 100, 150, 200, then the mark at 200.
  const auto marks_before = [&](double range) {
    if (!report.marks) return;
    for (; next < report.marks->size() && (*report.marks)[next].row.range_yd_or_m < range; ++next)
      rows.push_back({&(*report.marks)[next].row, &(*report.marks)[next]});
  };
  for (const TrajectoryRow& row : report.rows) {
    marks_before(row.range_yd_or_m);
    rows.push_back({&row, nullptr});
  }
  // Flushes the marks at or beyond the last row.
  marks_before(std::numeric_limits<double>::infinity());
  return rows;
}

std::vector<std::string> finding_lines(const CaseReport& report) {
  std::vector<std::string> lines;
  const std::string units = report.record.physics.unit == RangeUnit::yards ? " YARDS" : " METERS";
  if (report.point_blank) {
    const PointBlank& p = *report.point_blank;
    lines.push_back("POINT-BLANK RANGE FOR A VITAL ZONE " + fixed(p.vital_in, 2) + " IN HIGH:");
    lines.push_back("  FROM " + fixed(p.near_yd_or_m, 1) + " TO " + fixed(p.far_yd_or_m, 1) +
                    units + ", ZERO AT " + fixed(p.zero_yd_or_m, 1) + units);
    lines.push_back("  ELEVATION " + fixed(p.elevation_moa, 2) + " MINUTES, HIGHEST " +
                    fixed(p.max_height_in, 2) + " IN AT " + fixed(p.apex_yd_or_m, 1) + units);
  }
  if (report.danger) {
    const DangerSpace& d = *report.danger;
    lines.push_back("DANGER SPACE OF A TARGET " + fixed(d.target_height_in, 2) + " IN HIGH AT " +
                    fixed(d.at_yd_or_m, 1) + units + ":");
    // The depth is taken before rounding, so it can differ from the printed ends: 280.04 to 310.06
    // prints 280.0, 310.1 and 30.0.
    lines.push_back("  FROM " + fixed(d.near_yd_or_m, 1) + " TO " + fixed(d.far_yd_or_m, 1) +
                    units + " (" + fixed(d.far_yd_or_m - d.near_yd_or_m, 1) + units + ")");
  }
  return lines;
}

std::string_view horizontal_key(RangeUnit unit) {
  return unit == RangeUnit::yards ? "horizontal_yd" : "horizontal_m";
}

}  // namespace kv::rangecard
