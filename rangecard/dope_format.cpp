// The dope format: the shooter's table, for a terminal. Per row the come-up to dial and its
// clicks, the wind hold for the case's wind and for one unit of wind, the velocity, the energy,
// the time of flight and the marks; above it the load and the conditions in a few lines. Plain
// ASCII in at most 80 columns.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rangecard/chart_scale.hpp"
#include "rangecard/dope.hpp"
#include "rangecard/picture_case.hpp"
#include "rangecard/text_formats.hpp"

namespace kv::rangecard {

namespace {

constexpr int WIDTH = 80;

std::string pad_left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A text of the case for the terminal: in ASCII, no control character, the parts of a
// subtitle joined by semicolons, on as many lines of at most 80 columns as it takes (a part
// longer than a line is cut).
std::string plain(const std::string& text) {
  std::vector<std::string> parts;
  const std::string_view dot = " \xC2\xB7 ";
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(dot, at);
    std::string part = terminal_text(
        to_ascii(text.substr(at, next == std::string::npos ? std::string::npos : next - at)));
    // A degree sign before a blank ("10° uphill") spells out with one blank too many.
    for (std::size_t twice; (twice = part.find("deg  ")) != std::string::npos;)
      part.erase(twice + 3, 1);
    parts.push_back(std::move(part));
    if (next == std::string::npos) break;
    at = next + dot.size();
  }
  std::string out, line;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string part = parts[k] + (k + 1 < parts.size() ? ";" : "");
    if (part.size() > WIDTH) part = part.substr(0, WIDTH - 3) + "...";
    if (!line.empty() && line.size() + 1 + part.size() > WIDTH) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + part;
  }
  return out + line + "\n";
}

// A hold as the shooter takes it: its size and the side, "0.82 L".
std::string hold_text(std::optional<double> hold, int decimals) {
  if (!hold) return {};
  const std::string size = fixed(std::fabs(*hold), decimals);
  if (size.find_first_not_of("0.") == std::string::npos) return size + "  ";
  return size + (*hold < 0 ? " L" : " R");
}

class DopeFormat : public OutputFormat {
 public:
  explicit DopeFormat(const OutputUnits& units) : units_(units) {}

  std::string render(const CaseReport& report) const override {
    const TrajectoryInputs& in = report.record.physics;
    std::string out;
    std::string load = load_label(report, units_);
    if (report.weight_gr) load += ", " + with_unit(*report.weight_gr, units_.weight, 1);
    out += plain(load);
    out += plain(conditions_text(conditions_of(report, true, units_)));
    if (const std::string field = field_text(report, units_); !field.empty()) out += plain(field);
    const DopeTable dope = dope_table(report, units_);
    std::string key = "come-up: dial up (minus: down); wind: hold or dial L or R";
    if (units_.click) key += "; clicks of " + units_.click->text;
    out += plain(key) + "\n";

    // Two heading lines: what, then the unit.
    std::vector<std::pair<std::string, std::string>> heads;
    const std::string range_unit = in.unit == RangeUnit::yards ? "yd" : "m";
    heads.emplace_back("range", range_unit);
    for (std::size_t k = 0; k < dope.come_up_units.size(); ++k)
      heads.emplace_back(k == 0 ? "come-up" : "", std::string(label(dope.come_up_units[k])));
    if (units_.click) heads.emplace_back("clicks", "");
    const std::string wind = to_ascii(with_unit(in.cross_wind_mph, units_.wind, 2));
    const std::string hold_unit(label(dope.hold_unit));
    heads.emplace_back("wind " + wind, hold_unit);
    heads.emplace_back("per 1 " + std::string(ascii_label(units_.wind)), hold_unit);
    heads.emplace_back("velocity", std::string(ascii_label(units_.velocity)));
    if (report.weight_gr) heads.emplace_back("energy", std::string(ascii_label(units_.energy)));
    heads.emplace_back("time", "s");

    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> marks;
    for (const DopeRow& d : dope.rows) {
      std::vector<std::string> line;
      line.push_back(short_fixed(d.row->range_yd_or_m, 2));
      for (const std::optional<double>& up : d.come_up)
        line.push_back(up ? fixed(*up, 2) : std::string());
      if (units_.click) line.push_back(d.clicks ? std::to_string(*d.clicks) : std::string());
      line.push_back(hold_text(d.hold, 2));
      line.push_back(d.hold_per_wind ? fixed(*d.hold_per_wind, 2) + "  " : std::string());
      line.push_back(fixed(shown_value(d.row->velocity_fps, units_.velocity), 0));
      if (report.weight_gr)
        line.push_back(d.energy_ftlb ? fixed(shown_value(*d.energy_ftlb, units_.energy), 0)
                                     : std::string());
      line.push_back(fixed(d.row->time_s, 3));
      std::string mark;
      for (const std::string_view m : d.marks)
        mark += (mark.empty() ? "" : ", ") + std::string(m);
      marks.push_back(mark);
      cells.push_back(std::move(line));
    }
    // Each column as wide as its widest text, two blanks apart, right-aligned.
    std::vector<std::size_t> widths;
    for (const auto& [what, unit] : heads)
      widths.push_back(std::max(what.size(), unit.size()));
    for (const auto& line : cells) {
      for (std::size_t k = 0; k < line.size(); ++k)
        widths[k] = std::max(widths[k], line[k].size());
    }
    const auto row_text = [&](const std::vector<std::string>& line, const std::string& mark) {
      std::string text;
      for (std::size_t k = 0; k < line.size(); ++k)
        text += (k == 0 ? "" : "  ") + pad_left(line[k], widths[k]);
      if (!mark.empty()) text += "  " + mark;
      while (!text.empty() && text.back() == ' ')
        text.pop_back();
      return terminal_text(text) + "\n";
    };
    std::vector<std::string> what, unit;
    for (const auto& [w, u] : heads) {
      what.push_back(w);
      unit.push_back(u);
    }
    out += row_text(what, "");
    out += row_text(unit, "");
    for (std::size_t k = 0; k < cells.size(); ++k)
      out += row_text(cells[k], marks[k]);
    return out;
  }

  std::string ordered(CaseReport&&, std::string&& rendered) override {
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

std::unique_ptr<OutputFormat> make_dope_format(const FormatSettings& settings) {
  return std::make_unique<DopeFormat>(settings.units);
}

}  // namespace kv::rangecard
