#include "rangecard/svg_chart.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "kovalt/error.hpp"
#include "rangecard/chart_scale.hpp"

namespace kv::rangecard {

namespace {

// A fifth of a pixel: finer detail does not show, and coarser thinning shows as corners on
// the gentle bends of a long trajectory. Every state stays within a tenth of the stroke width.
constexpr double THIN_TOLERANCE_PX = 0.2;
// Labels keep off every state: laid back between the vertices kept, a state that moved more
// than this could change where a label goes.
constexpr double LABEL_TOLERANCE_PX = 0.01;
constexpr double CHAR_WIDTH_PX = 6.8;  // a generous mean width of a sans-serif character at 12px
constexpr std::string_view MINUS = "\xE2\x88\x92";  // U+2212, the typographic minus
constexpr std::string_view TEXT_COLOUR = "#222";
constexpr std::string_view GRID_COLOUR = "#e3e3e3";
constexpr std::string_view FRAME_COLOUR = "#9a9a9a";
constexpr std::string_view SIGHT_COLOUR = "#555";

// Colours from a palette chosen to stay apart for colour-blind readers, ordered so that
// neighbours also differ in lightness; with the dashes and markers they stay apart in grey.
constexpr std::array<std::string_view, 7> COLOURS = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                                     "#E69F00", "#56B4E9", "#000000"};
constexpr std::array<std::string_view, 7> DASHES = {"",    "9 4",          "2 3", "12 3 3 3",
                                                    "5 5", "14 3 2 3 2 3", "1 4"};
constexpr std::array<std::string_view, 7> MARKERS = {"circle", "square", "triangle", "diamond",
                                                     "cross",  "plus",   "down"};

std::string num(double v) {
  return short_fixed(v, 1);
}

std::string attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}

struct Series {
  const CaseReport* report = nullptr;
  SeriesStyle style;
  const SightCurve* height = nullptr;  // range (the case's unit), inches
  const SightCurve* deflection = nullptr;
  double to_chart = 1;  // range of the case to range of the chart
  double x_max = 0;     // of every state (chart unit), and their extent in each panel
  double height_lo = 0, height_hi = 0, deflection_lo = 0, deflection_hi = 0;
  std::vector<Point> row_height;
  std::vector<Point> row_deflection;
  std::optional<Point> zero;                      // the match point, when zeroing
  std::vector<std::pair<MarkKind, Point>> marks;  // on the height curve
};

std::vector<Series> series_of(std::span<const PictureCase> cases, RangeUnit chart_unit) {
  std::vector<Series> all;
  std::size_t k = 0;
  for (const PictureCase& drawn : cases) {
    const CaseReport& report = drawn.report;
    if (report.error || report.rows.empty()) continue;
    Series s;
    s.report = &report;
    s.style = series_style(k++);
    const double to_chart = feet_per_unit(report.record.physics.unit) / feet_per_unit(chart_unit);
    s.height = &drawn.height;
    s.deflection = &drawn.deflection;
    s.to_chart = to_chart;
    // Scaling each state and taking the largest is taking the largest and scaling it.
    s.x_max = drawn.height.x_max * to_chart;
    s.height_lo = drawn.height.y_min, s.height_hi = drawn.height.y_max;
    s.deflection_lo = drawn.deflection.y_min, s.deflection_hi = drawn.deflection.y_max;
    for (const TrajectoryRow& row : report.rows) {
      s.row_height.push_back({row.range_yd_or_m * to_chart, row.height_in});
      s.row_deflection.push_back({row.range_yd_or_m * to_chart, row.deflection_in});
    }
    if (report.result.zeroing) {
      s.zero = Point{report.record.physics.match_range_yd_or_m * to_chart,
                     report.record.physics.match_height_in};
    }
    if (report.marks) {
      for (const Mark& mark : *report.marks)
        s.marks.push_back({mark.kind, {mark.row.range_yd_or_m * to_chart, mark.row.height_in}});
    }
    all.push_back(std::move(s));
  }
  return all;
}

// One panel: its place on the canvas and its two scales.
struct Panel {
  std::string name;
  std::string title;
  double left, top, right, bottom;
  Axis x_axis, y_axis;
  LinearScale x, y;
};

Panel make_panel(std::string name, std::string title, double left, double top, double right,
                 double bottom, Axis x_axis, double lo, double hi) {
  Panel p{std::move(name), std::move(title), left, top, right, bottom, x_axis, {}, {}, {}};
  // A little room where the curve would touch the frame; none at 0, where the curves start
  // and the frame's edge reads as the line itself.
  const double pad = std::max((hi - lo) * 0.02, 0.05);
  const int intervals = std::max(2, static_cast<int>((bottom - top) / 30));
  p.y_axis = nice_axis(lo == 0 ? 0 : lo - pad, hi == 0 ? 0 : hi + pad, intervals, true);
  p.x = {x_axis.lo, x_axis.hi, left, right};
  p.y = {p.y_axis.lo, p.y_axis.hi, bottom, top};
  return p;
}

void extend(double& lo, double& hi, const std::vector<Point>& points) {
  for (const Point& p : points) {
    if (!std::isfinite(p.y)) continue;
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
}

std::string marker_path(std::string_view shape, double x, double y, double r) {
  const auto p = [](double a, double b) { return num(a) + "," + num(b); };
  if (shape == "square") {
    const double h = r * 0.9;
    return "M" + p(x - h, y - h) + "H" + num(x + h) + "V" + num(y + h) + "H" + num(x - h) + "Z";
  }
  if (shape == "triangle") {
    return "M" + p(x, y - r * 1.2) + "L" + p(x + r * 1.1, y + r * 0.8) + "L" +
           p(x - r * 1.1, y + r * 0.8) + "Z";
  }
  if (shape == "down") {
    return "M" + p(x, y + r * 1.2) + "L" + p(x + r * 1.1, y - r * 0.8) + "L" +
           p(x - r * 1.1, y - r * 0.8) + "Z";
  }
  if (shape == "diamond") {
    return "M" + p(x, y - r * 1.3) + "L" + p(x + r * 1.1, y) + "L" + p(x, y + r * 1.3) + "L" +
           p(x - r * 1.1, y) + "Z";
  }
  if (shape == "cross" || shape == "plus") {
    // A thick cross as one closed outline, so that it fills like the other shapes.
    const double a = r * 1.2;
    const double b = r * 0.45;
    std::vector<Point> outline = {{-b, -a}, {b, -a}, {b, -b}, {a, -b}, {a, b},   {b, b},
                                  {b, a},   {-b, a}, {-b, b}, {-a, b}, {-a, -b}, {-b, -b}};
    std::string d;
    for (std::size_t i = 0; i < outline.size(); ++i) {
      Point q = outline[i];
      if (shape == "cross") {
        const double c = std::sqrt(0.5);
        q = {(q.x - q.y) * c, (q.x + q.y) * c};
      }
      d += (i == 0 ? "M" : "L") + p(x + q.x, y + q.y);
    }
    return d + "Z";
  }
  // A circle as two arcs.
  return "M" + p(x - r, y) + "a" + num(r) + "," + num(r) + " 0 1,0 " + num(2 * r) + ",0a" + num(r) +
         "," + num(r) + " 0 1,0 " + num(-2 * r) + ",0Z";
}

std::string marker(const SeriesStyle& style, double x, double y, double r) {
  return "<path d=\"" + marker_path(style.marker, x, y, r) + "\"" + attr("fill", style.colour) +
         " stroke=\"#fff\" stroke-width=\"1\"/>\n";
}

std::string dash_attr(const SeriesStyle& style) {
  return style.dash.empty() ? std::string() : attr("stroke-dasharray", style.dash);
}

// The curve through its vertices, thinned as the panel shows it (which keeps no more than the
// vertices of every state would).
std::string polyline(const SightCurve& curve, double to_chart, const Panel& panel,
                     const SeriesStyle& style) {
  std::vector<Point> pixels;
  pixels.reserve(curve.vertex_count());
  for (const Point& v : curve.vertices())
    pixels.push_back({panel.x(v.x * to_chart), panel.y(v.y)});
  const std::vector<Point> kept = thin(pixels, THIN_TOLERANCE_PX);
  std::string points;
  for (const Point& p : kept) {
    if (!points.empty()) points += ' ';
    points += num(p.x) + "," + num(p.y);
  }
  return "<polyline class=\"curve\" points=\"" + points + "\" fill=\"none\"" +
         attr("stroke", style.colour) + " stroke-width=\"2\" stroke-linejoin=\"round\"" +
         dash_attr(style) + "/>\n";
}

// A crisp one-pixel line lies on a half pixel.
double crisp(double v) {
  return std::floor(v) + 0.5;
}

std::string text(double x, double y, std::string_view content, std::string_view extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"" + std::string(extra) + ">" +
         xml_escape(content) + "</text>\n";
}

std::string draw_frame_and_grid(const Panel& panel, bool x_labels, bool side_title,
                                std::string_view unit) {
  std::string out;
  out += "<g class=\"grid\" stroke=\"" + std::string(GRID_COLOUR) + "\" stroke-width=\"1\">\n";
  for (double v : tick_values(panel.x_axis)) {
    const double x = crisp(panel.x(v));
    out += "<line x1=\"" + num(x) + "\" y1=\"" + num(panel.top) + "\" x2=\"" + num(x) + "\" y2=\"" +
           num(panel.bottom) + "\"/>\n";
  }
  for (double v : tick_values(panel.y_axis)) {
    const double y = crisp(panel.y(v));
    out += "<line x1=\"" + num(panel.left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(panel.right) +
           "\" y2=\"" + num(y) + "\"/>\n";
  }
  out += "</g>\n";
  out += "<rect x=\"" + num(crisp(panel.left)) + "\" y=\"" + num(crisp(panel.top)) + "\" width=\"" +
         num(std::floor(panel.right) - std::floor(panel.left)) + "\" height=\"" +
         num(std::floor(panel.bottom) - std::floor(panel.top)) + "\" fill=\"none\"" +
         attr("stroke", FRAME_COLOUR) + "/>\n";
  // Tick labels, and the panel's axis title turned along the y axis.
  out += "<g class=\"ticks\"" + attr("fill", TEXT_COLOUR) + " font-size=\"11\">\n";
  for (double v : tick_values(panel.y_axis)) {
    out += text(panel.left - 6, panel.y(v) + 4, tick_label(v, panel.y_axis.step, MINUS),
                " text-anchor=\"end\"");
  }
  if (x_labels) {
    for (double v : tick_values(panel.x_axis)) {
      out += text(panel.x(v), panel.bottom + 16, tick_label(v, panel.x_axis.step, MINUS),
                  " text-anchor=\"middle\"");
    }
  }
  out += "</g>\n";
  const double mid = (panel.top + panel.bottom) / 2;
  if (side_title) {
    out += "<text transform=\"translate(16," + num(mid) +
           ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\"" + attr("fill", TEXT_COLOUR) +
           ">" + xml_escape(panel.title) + "</text>\n";
  } else {
    // Above the panel, where no curve goes.
    out += text(panel.left, panel.top - 4, panel.title, " font-size=\"11\" fill=\"#222\"");
  }
  if (x_labels) {
    out +=
        text((panel.left + panel.right) / 2, panel.bottom + 34, "range (" + std::string(unit) + ")",
             " text-anchor=\"middle\" font-size=\"12\" fill=\"#222\"");
  }
  return out;
}

// The line at 0 of a panel: the line of sight in the height panel.
bool shows_zero(const Panel& panel) {
  return panel.y_axis.lo <= 0 && panel.y_axis.hi >= 0;
}

std::string draw_zero_line(const Panel& panel) {
  if (!shows_zero(panel)) return {};
  const double y = crisp(panel.y(0));
  return "<line class=\"sight\" x1=\"" + num(panel.left) + "\" y1=\"" + num(y) + "\" x2=\"" +
         num(panel.right) + "\" y2=\"" + num(y) + "\"" + attr("stroke", SIGHT_COLOUR) +
         " stroke-width=\"1.2\"/>\n";
}

std::string conditions_text(const CaseReport& r, bool with_zero) {
  const TrajectoryInputs& in = r.record.physics;
  const std::string unit(unit_name(in.unit));
  std::string out;
  if (with_zero && r.result.zeroing) {
    out += "zeroed at " + short_fixed(in.match_range_yd_or_m, 2) + " " + unit;
    if (in.match_height_in != 0) out += " (" + short_fixed(in.match_height_in, 2) + " in)";
    out += " \xC2\xB7 ";
  }
  out += "cross wind " + short_fixed(in.cross_wind_mph, 2) + " mph";
  if (in.range_wind_mph != 0) out += ", range wind " + short_fixed(in.range_wind_mph, 2) + " mph";
  out += " \xC2\xB7 sight " + short_fixed(in.sight_height_in, 2) + " in";
  out += " \xC2\xB7 ";
  out += in.atmosphere == StandardAtmosphere::icao ? "ICAO" : "Army Standard Metro";
  out += ", density ratio " + short_fixed(in.density_ratio, 4) + ", " +
         short_fixed(in.temperature_f, 1) + " \xC2\xB0" + "F";
  return out;
}

// What a field shot adds, on a line of its own, so that the picture says what it shows; empty
// for a level one.
std::string field_text(const CaseReport& r) {
  const TrajectoryInputs& in = r.record.physics;
  const std::string degree = "\xC2\xB0";
  std::vector<std::string> parts;
  if (in.look_angle_deg != 0)
    parts.push_back("line of sight " + short_fixed(std::fabs(in.look_angle_deg), 2) + degree +
                    (in.look_angle_deg > 0 ? " uphill" : " downhill"));
  if (in.cant_deg != 0) parts.push_back("cant " + short_fixed(in.cant_deg, 2) + degree);
  if (in.coriolis)
    parts.push_back("Coriolis at latitude " + short_fixed(in.latitude_deg, 2) + degree +
                    ", azimuth " + short_fixed(in.azimuth_deg, 2) + degree);
  if (in.spin.twist_in != 0) parts.push_back("twist " + short_fixed(in.spin.twist_in, 2) + " in");
  std::string out;
  for (const std::string& part : parts)
    out += (out.empty() ? "" : " \xC2\xB7 ") + part;
  return out;
}

std::string description(const std::vector<Series>& all, std::string_view unit) {
  if (all.empty()) return "No trajectory to draw.";
  std::string out = "Height and deflection in inches against range in " + std::string(unit) + ".";
  for (const Series& s : all) {
    const CaseReport& r = *s.report;
    out += " " + load_label(r) + ": ";
    const TrajectoryRow& last = r.rows.back();
    const auto top =
        std::max_element(r.rows.begin(), r.rows.end(),
                         [](const auto& a, const auto& b) { return a.height_in < b.height_in; });
    const std::string unit = " " + std::string(unit_name(r.record.physics.unit));
    out += "highest " + short_fixed(top->height_in, 1) + " in at " +
           short_fixed(top->range_yd_or_m, 1) + unit + ", " + short_fixed(last.height_in, 1) +
           " in at " + short_fixed(last.range_yd_or_m, 1) + unit + ", drift " +
           short_fixed(last.deflection_in, 1) + " in there.";
  }
  return out;
}

// A text's box on the canvas, to keep labels off the curves and off one another.
struct Box {
  double x0, y0, x1, y1;
  bool holds(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  bool meets(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
};

constexpr double SMALL_CHAR_PX = 6.4;  // mean width at 11px

struct Label {
  double x, y;  // of the text's anchor and baseline
  std::string_view anchor;
  Box box;
  bool on_curve = false;  // a state, or a point halfway between two, lies in the box
};

bool box_is_clear(const Label& label, const Panel& panel, const std::vector<Box>& taken) {
  const Box& box = label.box;
  if (box.x0 < panel.left + 2 || box.x1 > panel.right - 2 || box.y0 < panel.top + 1 ||
      box.y1 > panel.bottom - 1) {
    return false;
  }
  for (const Box& b : taken) {
    if (box.meets(b)) return false;
  }
  return !label.on_curve;
}

// The first of the places (anchor x, baseline y, text-anchor) where the label is clear, else
// the first place.
Label place_label(const std::vector<Label>& places, const Panel& panel, std::vector<Box>& taken) {
  const Label* chosen = nullptr;
  for (const Label& place : places) {
    if (box_is_clear(place, panel, taken)) {
      chosen = &place;
      break;
    }
  }
  if (chosen == nullptr) chosen = &places.front();
  taken.push_back(chosen->box);
  return *chosen;
}

// Marks the places whose box holds a state of a curve, or a point halfway between two (a
// step can span several pixels: the midpoints keep labels off the line). One pass over the
// states for every place: the states of many curves are laid back one at a time.
void mark_places_on_curves(std::vector<std::vector<Label>>& places, const Panel& p,
                           const std::vector<Series>& all) {
  // A place off the panel is never taken, and a point off the panel's width is in no other:
  // the places are sorted into bins of columns.
  constexpr double BIN_PX = 16;
  const int bins = std::max(1, static_cast<int>(std::ceil((p.right - p.left) / BIN_PX)));
  std::vector<std::vector<Label*>> in_bin(bins);
  const auto bin_of = [&](double x) { return static_cast<int>((x - p.left) / BIN_PX); };
  for (std::vector<Label>& group : places) {
    for (Label& place : group) {
      if (place.box.x0 < p.left || place.box.x1 > p.right) continue;
      for (int b = bin_of(place.box.x0); b <= std::min(bin_of(place.box.x1), bins - 1); ++b)
        in_bin[b].push_back(&place);
    }
  }
  const auto mark = [&](Point pixel) {
    if (!(pixel.x >= p.left && pixel.x <= p.right)) return;
    for (Label* place : in_bin[std::min(bin_of(pixel.x), bins - 1)]) {
      if (place->box.holds(pixel)) place->on_curve = true;
    }
  };
  for (const Series& s : all) {
    bool first = true;
    Point before;
    s.height->for_each_state([&](Point state) {
      const Point v{state.x * s.to_chart, state.y};
      mark({p.x(v.x), p.y(v.y)});
      if (!first) mark({p.x((before.x + v.x) / 2), p.y((before.y + v.y) / 2)});
      first = false;
      before = v;
    });
  }
}

Label label_at(double x, double y, std::string_view anchor, std::string_view content) {
  const double w = text_length(content) * SMALL_CHAR_PX;
  const double x0 = anchor == "end" ? x - w : anchor == "middle" ? x - w / 2 : x;
  return {x, y, anchor, {x0 - 2, y - 11, x0 + w + 2, y + 3}};
}

struct LegendEntry {
  double x, y;
  std::string label;
};

// The zero rings, their labels, and the line of sight's label, each label where it covers no
// curve and no other label.
std::string height_labels(const Panel& p, const std::vector<Series>& all,
                          std::string_view unit_abbrev) {
  std::vector<Box> taken;
  std::string out;
  for (const Series& s : all) {
    if (!s.zero) continue;
    const double x = p.x(s.zero->x);
    const double y = p.y(s.zero->y);
    out += "<circle class=\"zero\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"7\" fill=\"none\"" + attr("stroke", s.style.colour) +
           " stroke-width=\"1.5\"/>\n";
    taken.push_back({x - 8, y - 8, x + 8, y + 8});
  }
  // The places of each label, in the order they are tried: a zero label under, over, then
  // beside its ring, once for each zero point; the line of sight's along the line.
  std::vector<std::pair<double, double>> labelled;
  std::vector<std::string> contents;
  std::vector<std::vector<Label>> places;
  for (const Series& s : all) {
    if (!s.zero) continue;
    const std::pair<double, double> at{s.zero->x, s.zero->y};
    if (std::find(labelled.begin(), labelled.end(), at) != labelled.end()) continue;
    labelled.push_back(at);
    const double x = p.x(at.first);
    const double y = p.y(at.second);
    const std::string& content =
        contents.emplace_back("zero " + short_fixed(at.first, 1) + std::string(unit_abbrev));
    places.push_back(
        {label_at(x, y + 21, "middle", content), label_at(x, y - 12, "middle", content),
         label_at(x - 10, y + 21, "end", content), label_at(x + 10, y + 21, "start", content),
         label_at(x - 10, y - 12, "end", content), label_at(x + 10, y - 12, "start", content),
         label_at(x - 12, y + 4, "end", content), label_at(x + 12, y + 4, "start", content)});
  }
  const std::string sight = "line of sight";
  if (shows_zero(p)) {
    const double y = crisp(p.y(0));
    std::vector<Label>& along = places.emplace_back();
    for (double x = p.right - 6; x > p.left + 90; x -= 30) {
      along.push_back(label_at(x, y - 5, "end", sight));
      along.push_back(label_at(x, y + 14, "end", sight));
    }
    if (along.empty()) along.push_back(label_at(p.right - 6, y - 5, "end", sight));
  }
  mark_places_on_curves(places, p, all);
  for (std::size_t i = 0; i < labelled.size(); ++i) {
    const Label l = place_label(places[i], p, taken);
    out += text(l.x, l.y, contents[i],
                " text-anchor=\"" + std::string(l.anchor) + "\" font-size=\"11\" fill=\"#444\"");
  }
  if (shows_zero(p)) {
    const Label l = place_label(places.back(), p, taken);
    out += text(l.x, l.y, sight,
                " text-anchor=\"end\" font-size=\"11\" fill=\"#444\" font-style=\"italic\"");
  }
  return out;
}

}  // namespace

SeriesStyle series_style(std::size_t k) {
  // Past the seventh case the dashes shift against the colours, so pairs stay apart longer.
  return {COLOURS[k % COLOURS.size()], DASHES[(k + k / COLOURS.size()) % DASHES.size()],
          MARKERS[k % MARKERS.size()]};
}

namespace {

// The title, the conditions line and the field line over the chart.
struct Heading {
  std::string title;
  std::string subtitle;
  std::string field_line;
};

Heading heading_of(const std::vector<Series>& all) {
  Heading h;
  if (!all.empty()) {
    h.field_line = field_text(*all.front().report);
    for (const Series& s : all) {
      if (field_text(*s.report) != h.field_line) {
        h.field_line = "look angle, cant, Coriolis or twist differ between the loads";
        break;
      }
    }
  }
  if (all.size() == 1) {
    h.title = load_label(*all.front().report);
    h.subtitle = conditions_text(*all.front().report, true);
  } else if (all.empty()) {
    h.title = "No trajectory to draw";
  } else {
    std::vector<std::string> drags;
    for (const Series& s : all) {
      if (std::find(drags.begin(), drags.end(), s.report->record.drag_type) == drags.end()) {
        drags.push_back(s.report->record.drag_type);
      }
    }
    h.title = std::to_string(all.size()) + " loads compared \xE2\x80\x94 drag ";
    for (std::size_t i = 0; i < drags.size(); ++i)
      h.title += (i ? ", " : "") + drags[i];
    h.subtitle = conditions_text(*all.front().report, false);
    for (const Series& s : all) {
      if (conditions_text(*s.report, false) != h.subtitle) {
        h.subtitle = "conditions differ between the loads";
        break;
      }
    }
  }
  return h;
}

struct Legend {
  std::vector<LegendEntry> entries;  // entry i is of series i
  std::string more;                  // the count of loads the legend has no room for
  Point more_at;
  double bottom = 0;  // below its last line
};

// The legend of several loads, from `top` down between `left` and `right`.
Legend legend_of(const std::vector<Series>& all, double left, double right, double height,
                 double top) {
  Legend legend;
  legend.bottom = top;
  if (all.size() <= 1) return legend;
  // Two or three columns when every label fits, else one; a label too long for the chart
  // gives up the end of its id first.
  std::vector<std::pair<std::string, std::string>> parts;  // id, details
  for (const Series& s : all) {
    const TrajectoryInputs& in = s.report->record.physics;
    std::string details = s.report->record.drag_type + ", " +
                          short_fixed(in.muzzle_velocity_fps, 1) + " ft/s, BC " +
                          short_fixed(in.ballistic_coefficient_lb_in2, 4);
    if (s.zero) details += ", zero " + short_fixed(s.zero->x, 1);
    parts.emplace_back(s.report->record.projectile_id, details);
  }
  const auto fits = [&](int columns) {
    const double w = (right - left) / columns - 52;
    return std::all_of(parts.begin(), parts.end(), [&](const auto& part) {
      return (text_length(part.first) + 3 + text_length(part.second)) * CHAR_WIDTH_PX <= w;
    });
  };
  int columns = 1;
  while (columns < 3 && static_cast<std::size_t>(columns) < all.size() && fits(columns + 1)) {
    ++columns;
  }
  const double column_w = (right - left) / columns;
  const int chars = static_cast<int>((column_w - 52) / CHAR_WIDTH_PX);
  // The legend takes at most a third of the chart; the loads past that are counted.
  const std::size_t max_rows = std::max<std::size_t>(1, static_cast<std::size_t>(height / 3 / 18));
  const std::size_t room = max_rows * columns;
  const std::size_t shown = all.size() <= room ? all.size() : room - 1;
  const auto place = [&](std::size_t i) {
    return Point{left + static_cast<double>(i % columns) * column_w,
                 top + 14 + static_cast<double>(i / columns) * 18};
  };
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& [id, details] = parts[i];
    const int id_chars = std::max(8, chars - text_length(details) - 3);
    const std::string label =
        truncate_text(truncate_text(id, id_chars) + " \xE2\x80\x94 " + details, chars);
    const Point at = place(i);
    legend.entries.push_back({at.x, at.y, label});
  }
  if (shown < all.size()) {
    legend.more = "and " + std::to_string(all.size() - shown) + " more loads";
    legend.more_at = place(shown);
  }
  legend.bottom =
      std::max(legend.entries.empty() ? top : legend.entries.back().y, legend.more_at.y) + 4;
  return legend;
}

// The two panels on one range axis, from `top` to the range axis near the bottom.
std::pair<Panel, Panel> panels_of(const std::vector<Series>& all, double left, double right,
                                  double top, double height) {
  const double axis_bottom = height - 46;
  const double gap = 22;
  const double available = std::max(axis_bottom - top - gap, 40.0);
  const double height_bottom = top + std::round(available * 0.6);
  const double defl_top = height_bottom + gap;

  double x_hi = 0;
  double h_lo = 0, h_hi = 0, d_lo = 0, d_hi = 0;
  for (const Series& s : all) {
    x_hi = std::max(x_hi, s.x_max);
    h_lo = std::min(h_lo, s.height_lo), h_hi = std::max(h_hi, s.height_hi);
    extend(h_lo, h_hi, s.row_height);
    if (s.zero) extend(h_lo, h_hi, {*s.zero});
    d_lo = std::min(d_lo, s.deflection_lo), d_hi = std::max(d_hi, s.deflection_hi);
    extend(d_lo, d_hi, s.row_deflection);
  }
  if (x_hi <= 0) x_hi = 500;
  const Axis x_axis = nice_axis(0, x_hi, std::max(2, static_cast<int>((right - left) / 70)), false);
  return {
      make_panel("height", "height (inches)", left, top, right, height_bottom, x_axis, h_lo, h_hi),
      make_panel("deflection", "deflection (inches)", left, defl_top, right, axis_bottom, x_axis,
                 d_lo, d_hi)};
}

// The <svg> tag, the title and description for screen readers, and the scales as metadata.
std::string svg_head(double width, double height, std::string_view id_prefix,
                     const std::string& title, const std::string& description,
                     std::string_view unit_text, const Panel& hp, const Panel& dp,
                     const std::vector<Series>& all) {
  std::string out;
  const std::string title_id = std::string(id_prefix) + "title";
  const std::string desc_id = std::string(id_prefix) + "desc";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + num(width) +
         "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
         "\" role=\"img\" aria-labelledby=\"" + title_id + " " + desc_id +
         "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif\" "
         "font-size=\"12\">\n";
  out += "<title id=\"" + title_id + "\">" + xml_escape(title) + "</title>\n";
  out += "<desc id=\"" + desc_id + "\">" + xml_escape(description) + "</desc>\n";
  // The scales, for whoever needs a value's pixel: x = x0 + (v - v0) * (x1 - x0) / (v1 - v0).
  out += "<metadata>\n<kv:chart xmlns:kv=\"urn:x-kovalt:chart\" unit=\"" + std::string(unit_text) +
         "\">\n";
  for (const Panel* p : {&hp, &dp}) {
    out += "<kv:panel name=\"" + p->name + "\" range=\"" + num(p->x.d0) + " " + num(p->x.d1) +
           "\" x=\"" + num(p->x.p0) + " " + num(p->x.p1) + "\" value=\"" + num(p->y.d0) + " " +
           num(p->y.d1) + "\" y=\"" + num(p->y.p0) + " " + num(p->y.p1) + "\"/>\n";
  }
  for (const Series& s : all) {
    out += "<kv:series case=\"" + std::to_string(s.report->number) + "\" colour=\"" +
           std::string(s.style.colour) + "\" dash=\"" +
           std::string(s.style.dash.empty() ? "none" : s.style.dash) + "\"/>\n";
  }
  out += "</kv:chart>\n</metadata>\n";
  return out;
}

std::string draw_legend(const Legend& legend, const std::vector<Series>& all) {
  std::string out;
  for (std::size_t i = 0; i < legend.entries.size(); ++i) {
    const LegendEntry& e = legend.entries[i];
    const SeriesStyle& style = all[i].style;
    out += "<g class=\"legend\">\n<line x1=\"" + num(e.x) + "\" y1=\"" + num(e.y - 4) + "\" x2=\"" +
           num(e.x + 34) + "\" y2=\"" + num(e.y - 4) + "\"" + attr("stroke", style.colour) +
           " stroke-width=\"2.5\"" + dash_attr(style) + "/>\n";
    out += marker(style, e.x + 17, e.y - 4, 3.8);
    out += text(e.x + 42, e.y, e.label, " fill=\"#222\"");
    out += "</g>\n";
  }
  if (!legend.more.empty()) {
    out += text(legend.more_at.x + 42, legend.more_at.y, legend.more,
                " fill=\"#444\" font-style=\"italic\"");
  }
  return out;
}

// A mark on the height curve: the crossings a dot on the line of sight, the apex a triangle
// on its top, the Mach numbers and the energy floor a tick across the curve with a short
// name over it. Its title says what and where.
std::string draw_mark(MarkKind kind, double x, double y, Point at, std::string_view colour,
                      std::string_view unit_abbrev) {
  std::string out = "<g class=\"mark\"><title>" + std::string(mark_title(kind)) + " at " +
                    short_fixed(at.x, 1) + std::string(unit_abbrev) + ", " + short_fixed(at.y, 1) +
                    " in</title>";
  std::string_view name;
  switch (kind) {
    case MarkKind::zero_up:
    case MarkKind::zero_down:
      out += "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"2.5\"" +
             attr("fill", colour) + "/>";
      break;
    case MarkKind::apex:
      out +=
          "<path d=\"M" + num(x) + " " + num(y - 9) + " l4 7 h-8 z\"" + attr("fill", colour) + "/>";
      break;
    case MarkKind::mach_1_2:
      name = "M1.2";
      break;
    case MarkKind::mach_1:
      name = "M1";
      break;
    case MarkKind::mach_0_9:
      name = "M0.9";
      break;
    case MarkKind::energy_floor:
      name = "E";
      break;
  }
  if (!name.empty()) {
    out += "<path d=\"M" + num(x) + " " + num(y - 7) + " v14\"" + attr("stroke", colour) +
           " stroke-width=\"1.5\"/>";
    out += text(x, y - 10, name, " text-anchor=\"middle\" font-size=\"9\"" + attr("fill", colour));
  }
  out += "</g>\n";
  return out;
}

std::string draw_panel(const Panel& p, bool is_height, bool side_title, std::string_view id_prefix,
                       const std::vector<Series>& all, std::string_view unit_text,
                       std::string_view unit_abbrev) {
  std::string out = "<g class=\"panel\" id=\"" + std::string(id_prefix) + p.name + "\">\n";
  out += draw_frame_and_grid(p, !is_height, side_title, unit_text);
  out += draw_zero_line(p);
  if (is_height) out += height_labels(p, all, unit_abbrev);
  for (const Series& s : all) {
    out += polyline(is_height ? *s.height : *s.deflection, s.to_chart, p, s.style);
  }
  for (const Series& s : all) {
    out += "<g class=\"rows\">\n";
    for (const Point& v : is_height ? s.row_height : s.row_deflection) {
      out += marker(s.style, p.x(v.x), p.y(v.y), 3.5);
    }
    out += "</g>\n";
  }
  for (const Series& s : all) {
    if (!is_height || s.marks.empty()) continue;
    out += "<g class=\"marks\">\n";
    for (const auto& [kind, at] : s.marks)
      out += draw_mark(kind, p.x(at.x), p.y(at.y), at, s.style.colour, unit_abbrev);
    out += "</g>\n";
  }
  out += "</g>\n";
  return out;
}

}  // namespace

std::string svg_element(std::span<const PictureCase> cases, ChartSize size,
                        std::string_view id_prefix, bool heading) {
  const double width = std::max(size.width, MIN_CHART_SIZE.width);
  const double height = std::max(size.height, MIN_CHART_SIZE.height);
  RangeUnit unit = RangeUnit::yards;
  for (const PictureCase& c : cases) {
    if (!c.report.error && !c.report.rows.empty()) {
      unit = c.report.record.physics.unit;
      break;
    }
  }
  const std::vector<Series> all = series_of(cases, unit);
  const std::string unit_abbrev = unit == RangeUnit::yards ? " yd" : " m";
  const std::string unit_text(unit_name(unit));

  // Title, conditions line and legend on top; then the two panels on one range axis.
  const Heading h = heading_of(all);
  const double left = 64;
  const double right = width - 18;
  // Bold 16px runs about 0.63 em a character, 11.5px about 0.58 em.
  const int title_chars = static_cast<int>((width - left - 8) / (16 * 0.63));
  const int subtitle_chars = static_cast<int>((width - left - 8) / (11.5 * 0.58));
  double legend_top = heading ? 46 : 0;
  if (heading && !h.field_line.empty()) legend_top += 14;
  const Legend legend = legend_of(all, left, right, height, legend_top);
  const auto [hp, dp] = panels_of(all, left, right, legend.bottom + 14, height);

  std::string out = svg_head(width, height, id_prefix, h.title, description(all, unit_text),
                             unit_text, hp, dp, all);
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  if (heading) {
    out += text(left, 24, truncate_text(h.title, title_chars),
                " font-size=\"16\" font-weight=\"bold\" fill=\"#111\"");
    if (!h.subtitle.empty()) {
      out += text(left, 42, truncate_text(h.subtitle, subtitle_chars),
                  " font-size=\"11.5\" fill=\"#444\"");
    }
    if (!h.field_line.empty()) {
      out += text(left, 56, truncate_text(h.field_line, subtitle_chars),
                  " font-size=\"11.5\" fill=\"#444\"");
    }
  }
  out += draw_legend(legend, all);
  // Both panels' titles along their sides, or both above them when a panel is too short.
  bool side_titles = true;
  for (const Panel* p : {&hp, &dp}) {
    side_titles = side_titles && text_length(p->title) * CHAR_WIDTH_PX <= p->bottom - p->top;
  }
  out += draw_panel(hp, true, side_titles, id_prefix, all, unit_text, unit_abbrev);
  out += draw_panel(dp, false, side_titles, id_prefix, all, unit_text, unit_abbrev);
  out += "</svg>\n";
  return out;
}

PictureCase svg_case(CaseReport&& report, ChartSize size) {
  // No panel is wider or taller than the chart. The chart thins each curve to 0.2 px; a vertex
  // of that at any scale is a vertex at half of it at the largest. The height's states keep
  // the labels off the curve, so they come back to within a hundredth of a pixel.
  ThinRule height_rule;
  height_rule.x_pixels = std::max(size.width, MIN_CHART_SIZE.width);
  height_rule.y_pixels = std::max(size.height, MIN_CHART_SIZE.height);
  height_rule.vertex_tolerance = THIN_TOLERANCE_PX / 2;
  height_rule.lay_back_tolerance = LABEL_TOLERANCE_PX;
  ThinRule deflection_rule = height_rule;
  deflection_rule.lay_back_tolerance = std::numeric_limits<double>::infinity();
  const SightPoints points = sight_points(report);
  return picture_case(std::move(report), SightCurve(points.height, height_rule),
                      SightCurve(points.deflection, deflection_rule));
}

std::string svg_chart(std::span<const PictureCase> cases, ChartSize size) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg_element(cases, size, "kv-");
}

std::string svg_chart(std::span<const CaseReport> cases, ChartSize size) {
  std::vector<PictureCase> drawn;
  for (const CaseReport& report : cases)
    drawn.push_back(svg_case(CaseReport(report), size));
  return svg_chart(drawn, size);
}

std::optional<ChartSize> parse_chart_size(std::string_view text) {
  const auto whole = [](std::string_view digits) -> std::optional<int> {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = whole(text.substr(0, x));
  const auto height = whole(text.substr(x + 1));
  if (!width || !height || *width < MIN_CHART_SIZE.width || *height < MIN_CHART_SIZE.height ||
      *width > MAX_CHART_SIDE || *height > MAX_CHART_SIDE) {
    return std::nullopt;
  }
  return ChartSize{*width, *height};
}

}  // namespace kv::rangecard
