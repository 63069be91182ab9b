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
  std::string_view height_label;                  // the unit of the heights, for the marks' titles
};

std::vector<Series> series_of(std::span<const PictureCase> cases, RangeUnit chart_unit,
                              const OutputUnits& units) {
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
    const RangeUnit unit = report.record.physics.unit;
    const auto add = [&](std::vector<Point>& to, double range, double offset, ShownUnit shown) {
      if (const auto v = drawn_offset(offset, range, unit, shown, units.click))
        to.push_back({range * to_chart, *v});
    };
    for (const TrajectoryRow& row : report.rows) {
      add(s.row_height, row.range_yd_or_m, row.height_in, units.height);
      add(s.row_deflection, row.range_yd_or_m, row.deflection_in, units.deflection);
    }
    if (report.result.zeroing) {
      std::vector<Point> zero;
      add(zero, report.record.physics.match_range_yd_or_m, report.record.physics.match_height_in,
          units.height);
      if (!zero.empty()) s.zero = zero.front();
    }
    if (report.marks) {
      // In the chart's height unit, as the curve they sit on.
      for (const Mark& mark : *report.marks) {
        std::vector<Point> at;
        add(at, mark.row.range_yd_or_m, mark.row.height_in, units.height);
        if (!at.empty()) s.marks.push_back({mark.kind, at.front()});
      }
      s.height_label = label(units.height);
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

// Where the parts of a chart go. A small chart (under 560 by 380) packs its text tighter, so
// that its panels keep at least half of its area.
struct Layout {
  bool compact = false;
  double left = 64, right_margin = 18;
  double title_y = 24, title_px = 16;
  double subtitle_y = 42, subtitle_px = 11.5;
  double line_px = 14;         // from one heading line to the next
  double heading_bottom = 46;  // where the legend starts, below the title and the subtitle
  double legend_lead = 14;     // from the legend's top to its first baseline
  double legend_row = 18;      // from one legend line to the next
  double legend_px = 12;       // its font size
  double legend_char_px = CHAR_WIDTH_PX;
  double legend_line_px = 34;  // the length of a load's line in the legend
  double legend_key_px = 42;   // from the line's start to its label
  double panel_top_room = 14;  // between the legend and the first panel
  double gap = 22;             // between the panels
  double bottom_room = 46;     // below the lower panel: the tick labels and the axis title
  double tick_label_dy = 16, axis_title_dy = 34, axis_title_px = 12;
};

Layout layout_for(double width, double height) {
  Layout l;
  if (width >= 560 && height >= 380) return l;
  l.compact = true;
  l.left = 48, l.right_margin = 10;
  l.title_y = 16, l.title_px = 13;
  l.subtitle_y = 29, l.subtitle_px = 10;
  l.line_px = 12;
  l.heading_bottom = 32;
  l.legend_lead = 11, l.legend_row = 13, l.legend_px = 10;
  l.legend_char_px = CHAR_WIDTH_PX * 10 / 12;
  l.legend_line_px = 20, l.legend_key_px = 26;
  l.panel_top_room = 12;
  l.gap = 17;
  l.bottom_room = 30;
  l.tick_label_dy = 13, l.axis_title_dy = 26, l.axis_title_px = 10;
  return l;
}

// The least room, in pixels, between the highest point of a panel and its top.
constexpr double TOP_MARGIN_PX = 6;

Panel make_panel(std::string name, std::string title, double left, double top, double right,
                 double bottom, Axis x_axis, double lo, double hi) {
  Panel p{std::move(name), std::move(title), left, top, right, bottom, x_axis, {}, {}, {}};
  // Room above the highest point (the line of sight and a zero mark included), so that no
  // curve runs along the frame; none below a lowest point of 0, where the curves start and the
  // frame's edge reads as the line itself. The axis rounds out to whole steps, which can take
  // pixels from the room; a larger pad is tried until it holds.
  const int intervals = std::max(2, static_cast<int>((bottom - top) / 30));
  const double span = std::max(hi - lo, 0.1);
  for (double share = 0.02;; share *= 2) {
    const double pad = std::max(span * share, 0.05);
    p.y_axis = nice_axis(lo == 0 ? 0 : lo - pad, hi + pad, intervals, true);
    const double px_per_unit = (bottom - top) / (p.y_axis.hi - p.y_axis.lo);
    if ((p.y_axis.hi - hi) * px_per_unit >= TOP_MARGIN_PX || share > 1) break;
  }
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
                                std::string_view unit, const Layout& layout) {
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
      out += text(panel.x(v), panel.bottom + layout.tick_label_dy,
                  tick_label(v, panel.x_axis.step, MINUS), " text-anchor=\"middle\"");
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
    out += text(panel.left, panel.top - 4, panel.title,
                " font-size=\"" + num(layout.compact ? 10 : 11) + "\" fill=\"#222\"");
  }
  if (x_labels) {
    out += text(
        (panel.left + panel.right) / 2, panel.bottom + layout.axis_title_dy,
        "range (" + std::string(unit) + ")",
        " text-anchor=\"middle\" font-size=\"" + num(layout.axis_title_px) + "\" fill=\"#222\"");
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

std::string description(const std::vector<Series>& all, std::string_view unit,
                        const OutputUnits& units) {
  if (all.empty()) return "No trajectory to draw.";
  std::string out = "Height and deflection in ";
  out += unit_words(units.height);
  if (units.deflection != units.height) out += " and " + std::string(unit_words(units.deflection));
  out += " against range in " + std::string(unit) + ".";
  for (const Series& s : all) {
    const CaseReport& r = *s.report;
    out += " " + load_label(r, units) + ": ";
    if (s.row_height.empty() || s.row_deflection.empty()) continue;
    const Point last = s.row_height.back();
    const auto top = std::max_element(s.row_height.begin(), s.row_height.end(),
                                      [](const auto& a, const auto& b) { return a.y < b.y; });
    // The rows in the chart's unit, named in the case's.
    const std::string unit = " " + std::string(unit_name(r.record.physics.unit));
    const std::string h = " " + std::string(label(units.height));
    out += "highest " + short_fixed(top->y, 1) + h + " at " + short_fixed(top->x / s.to_chart, 1) +
           unit + ", " + short_fixed(last.y, 1) + h + " at " + short_fixed(last.x / s.to_chart, 1) +
           unit + ", drift " + short_fixed(s.row_deflection.back().y, 1) + " " +
           std::string(label(units.deflection)) + " there.";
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

Heading heading_of(const std::vector<Series>& all, const OutputUnits& units) {
  Heading h;
  if (!all.empty()) {
    h.field_line = field_text(*all.front().report, units);
    for (const Series& s : all) {
      if (field_text(*s.report, units) != h.field_line) {
        h.field_line = "look angle, cant, Coriolis or twist differ between the loads";
        break;
      }
    }
  }
  if (all.size() == 1) {
    h.title = load_label(*all.front().report, units);
    h.subtitle = conditions_text(conditions_of(*all.front().report, true, units));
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
    // What the loads share, then what differs between them by name.
    std::vector<std::vector<Condition>> of_loads;
    for (const Series& s : all)
      of_loads.push_back(conditions_of(*s.report, false, units));
    h.subtitle = shared_conditions_text(of_loads);
  }
  return h;
}

struct Legend {
  std::vector<LegendEntry> entries;  // entry i is of series i
  std::string more;                  // the count of loads the legend has no room for
  Point more_at;
  double bottom = 0;  // below its last line
};

// The fewest characters a load's id keeps in the legend before its ellipsis.
constexpr int ID_KEPT = 12;

// The legend of several loads, from `top` down between `left` and `right`, in at most
// `max_rows` lines. As many columns (up to three) as the labels fit in whole, or as many as
// the loads need in those lines while each id keeps its first ID_KEPT characters; a label too
// long gives up its details (zero, BC, velocity, drag) first, then the end of its id.
Legend legend_of(const std::vector<Series>& all, double left, double right, double top,
                 std::size_t max_rows, const Layout& layout, const OutputUnits& units) {
  Legend legend;
  legend.bottom = top;
  if (all.size() <= 1 || max_rows == 0) return legend;
  struct Parts {
    std::string id;
    std::vector<std::string> details;  // dropped from the end first
  };
  std::vector<Parts> parts;
  for (const Series& s : all) {
    const TrajectoryInputs& in = s.report->record.physics;
    Parts p{s.report->record.projectile_id,
            {s.report->record.drag_type, with_unit(in.muzzle_velocity_fps, units.velocity, 1),
             "BC " + short_fixed(in.ballistic_coefficient_lb_in2, 4)}};
    if (s.zero) p.details.push_back("zero " + short_fixed(s.zero->x, 1));
    parts.push_back(std::move(p));
  }
  const auto details_text = [](const std::vector<std::string>& details, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
      out += (i ? ", " : "") + details[i];
    return out;
  };
  const auto whole_label = [&](const Parts& p) {
    return p.id + " \xE2\x80\x94 " + details_text(p.details, p.details.size());
  };
  const auto chars_in = [&](int columns) {
    const double w = (right - left) / columns - layout.legend_key_px - 10;
    return static_cast<int>(w / layout.legend_char_px);
  };
  const auto fits = [&](int columns) {
    return std::all_of(parts.begin(), parts.end(), [&](const Parts& p) {
      return text_length(whole_label(p)) <= chars_in(columns);
    });
  };
  const int most = static_cast<int>(std::min<std::size_t>(3, all.size()));
  int columns = 1;
  while (columns < most && fits(columns + 1))
    ++columns;
  // More loads than lines: more columns, as long as an id keeps its first characters.
  while (columns < most && all.size() > max_rows * static_cast<std::size_t>(columns) &&
         chars_in(columns + 1) >= ID_KEPT + 1)
    ++columns;
  const int chars = chars_in(columns);
  const double column_w = (right - left) / columns;
  const std::size_t room = max_rows * static_cast<std::size_t>(columns);
  const std::size_t shown = all.size() <= room ? all.size() : room - 1;
  const auto place = [&](std::size_t i) {
    return Point{left + static_cast<double>(i % columns) * column_w,
                 top + layout.legend_lead + static_cast<double>(i / columns) * layout.legend_row};
  };
  for (std::size_t i = 0; i < shown; ++i) {
    const Parts& p = parts[i];
    std::string label = whole_label(p);
    for (std::size_t keep = p.details.size(); text_length(label) > chars && keep > 0;) {
      --keep;
      label = keep == 0 ? p.id : p.id + " \xE2\x80\x94 " + details_text(p.details, keep);
    }
    // The id is cut last, and keeps its first characters whatever the room.
    label = truncate_text(label, std::max(chars, ID_KEPT + 1));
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

// The extents of the values over every case: the panels' value ranges and the range axis.
struct Extents {
  double x_hi = 0;
  double h_lo = 0, h_hi = 0, d_lo = 0, d_hi = 0;
};

Extents extents_of(const std::vector<Series>& all) {
  Extents e;
  for (const Series& s : all) {
    e.x_hi = std::max(e.x_hi, s.x_max);
    if (std::isfinite(s.height_lo)) e.h_lo = std::min(e.h_lo, s.height_lo);
    if (std::isfinite(s.height_hi)) e.h_hi = std::max(e.h_hi, s.height_hi);
    extend(e.h_lo, e.h_hi, s.row_height);
    if (s.zero) extend(e.h_lo, e.h_hi, {*s.zero});
    if (std::isfinite(s.deflection_lo)) e.d_lo = std::min(e.d_lo, s.deflection_lo);
    if (std::isfinite(s.deflection_hi)) e.d_hi = std::max(e.d_hi, s.deflection_hi);
    extend(e.d_lo, e.d_hi, s.row_deflection);
  }
  if (!(e.x_hi > 0) || !std::isfinite(e.x_hi)) e.x_hi = 500;
  return e;
}

// The two panels on one range axis, from `top` to the range axis near the bottom.
std::pair<Panel, Panel> panels_of(const Extents& e, double left, double right, double top,
                                  double height, const Layout& layout, const OutputUnits& units) {
  const double axis_bottom = height - layout.bottom_room;
  const double available = std::max(axis_bottom - top - layout.gap, 40.0);
  const double height_bottom = top + std::round(available * 0.6);
  const double defl_top = height_bottom + layout.gap;
  const Axis x_axis =
      nice_axis(0, e.x_hi, std::max(2, static_cast<int>((right - left) / 70)), false);
  const std::string height_title =
      "height above the line of sight (" + std::string(label(units.height)) + ")";
  const std::string deflection_title =
      "deflection right of the line of sight (" + std::string(label(units.deflection)) + ")";
  return {
      make_panel("height", height_title, left, top, right, height_bottom, x_axis, e.h_lo, e.h_hi),
      make_panel("deflection", deflection_title, left, defl_top, right, axis_bottom, x_axis, e.d_lo,
                 e.d_hi)};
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

std::string draw_legend(const Legend& legend, const std::vector<Series>& all,
                        const Layout& layout) {
  std::string out;
  // The default size is the chart's own; a small chart's legend says its size.
  const std::string size =
      layout.compact ? " font-size=\"" + num(layout.legend_px) + "\"" : std::string();
  const double mid = layout.compact ? 3.5 : 4;
  for (std::size_t i = 0; i < legend.entries.size(); ++i) {
    const LegendEntry& e = legend.entries[i];
    const SeriesStyle& style = all[i].style;
    out += "<g class=\"legend\">\n<line x1=\"" + num(e.x) + "\" y1=\"" + num(e.y - mid) +
           "\" x2=\"" + num(e.x + layout.legend_line_px) + "\" y2=\"" + num(e.y - mid) + "\"" +
           attr("stroke", style.colour) + " stroke-width=\"2.5\"" + dash_attr(style) + "/>\n";
    out += marker(style, e.x + layout.legend_line_px / 2, e.y - mid, layout.compact ? 3.2 : 3.8);
    out += text(e.x + layout.legend_key_px, e.y, e.label, size + " fill=\"#222\"");
    out += "</g>\n";
  }
  if (!legend.more.empty()) {
    out += text(legend.more_at.x + layout.legend_key_px, legend.more_at.y, legend.more,
                size + " fill=\"#444\" font-style=\"italic\"");
  }
  return out;
}

// A mark on the height curve: the crossings a dot on the line of sight, the apex a triangle
// on its top, the Mach numbers and the energy floor a tick across the curve with a short
// name over it. Its title says what and where.
std::string draw_mark(MarkKind kind, double x, double y, Point at, std::string_view colour,
                      std::string_view unit_abbrev, std::string_view height_label) {
  std::string out = "<g class=\"mark\"><title>" + std::string(mark_title(kind)) + " at " +
                    short_fixed(at.x, 1) + std::string(unit_abbrev) + ", " + short_fixed(at.y, 1) +
                    " " + std::string(height_label) + "</title>";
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
                       std::string_view unit_abbrev, const Layout& layout) {
  std::string out = "<g class=\"panel\" id=\"" + std::string(id_prefix) + p.name + "\">\n";
  out += draw_frame_and_grid(p, !is_height, side_title, unit_text, layout);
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
      out += draw_mark(kind, p.x(at.x), p.y(at.y), at, s.style.colour, unit_abbrev, s.height_label);
    out += "</g>\n";
  }
  out += "</g>\n";
  return out;
}

}  // namespace

std::string svg_element(std::span<const PictureCase> cases, ChartSize size,
                        std::string_view id_prefix, bool heading, const OutputUnits& units) {
  const double width = std::max(size.width, MIN_CHART_SIZE.width);
  const double height = std::max(size.height, MIN_CHART_SIZE.height);
  RangeUnit unit = RangeUnit::yards;
  for (const PictureCase& c : cases) {
    if (!c.report.error && !c.report.rows.empty()) {
      unit = c.report.record.physics.unit;
      break;
    }
  }
  const std::vector<Series> all = series_of(cases, unit, units);
  const std::string unit_abbrev = unit == RangeUnit::yards ? " yd" : " m";
  const std::string unit_text(unit_name(unit));

  // Title, conditions line and legend on top; then the two panels on one range axis.
  const Layout layout = layout_for(width, height);
  Heading h = heading_of(all, units);
  const double left = layout.left;
  const double right = width - layout.right_margin;
  // Bold text runs about 0.63 em a character, the subtitle's about 0.58 em.
  const int title_chars = static_cast<int>((width - left - 8) / (layout.title_px * 0.63));
  const int subtitle_chars = static_cast<int>((width - left - 8) / (layout.subtitle_px * 0.58));
  // The panels keep at least half of the chart: what is left above them is the heading's and
  // the legend's, the legend at most a third of the chart.
  const double panels_need = 0.5 * width * height / (right - left);
  const double panels_top_most = height - layout.bottom_room - layout.gap - panels_need;
  const auto legend_rows = [&](double legend_top) -> std::size_t {
    const double room = std::min(panels_top_most - layout.panel_top_room, legend_top + height / 3);
    const double first = legend_top + layout.legend_lead + 4;  // below the first line
    if (room < first) return 0;
    return 1 + static_cast<std::size_t>((room - first) / layout.legend_row);
  };
  double legend_top = heading ? layout.heading_bottom : 0;
  if (heading && !h.field_line.empty()) legend_top += layout.line_px;
  // A chart too small for a line of the legend below its conditions gives up the conditions.
  if (heading && all.size() > 1 && legend_rows(legend_top) == 0) {
    h.subtitle.clear();
    h.field_line.clear();
    legend_top = layout.title_y + 2;
  }
  const Legend legend =
      legend_of(all, left, right, legend_top, legend_rows(legend_top), layout, units);
  const auto [hp, dp] = panels_of(extents_of(all), left, right,
                                  legend.bottom + layout.panel_top_room, height, layout, units);

  std::string out = svg_head(width, height, id_prefix, h.title, description(all, unit_text, units),
                             unit_text, hp, dp, all);
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  if (heading) {
    out += text(left, layout.title_y, truncate_text(h.title, title_chars),
                " font-size=\"" + num(layout.title_px) + "\" font-weight=\"bold\" fill=\"#111\"");
    double y = layout.subtitle_y;
    for (const std::string* line : {&h.subtitle, &h.field_line}) {
      if (line->empty()) continue;
      out += text(left, y, truncate_text(*line, subtitle_chars),
                  " font-size=\"" + num(layout.subtitle_px) + "\" fill=\"#444\"");
      y += layout.line_px;
    }
  }
  out += draw_legend(legend, all, layout);
  // Both panels' titles along their sides, or both above them when a panel is too short.
  bool side_titles = !layout.compact;
  for (const Panel* p : {&hp, &dp}) {
    side_titles = side_titles && text_length(p->title) * CHAR_WIDTH_PX <= p->bottom - p->top;
  }
  out += draw_panel(hp, true, side_titles, id_prefix, all, unit_text, unit_abbrev, layout);
  out += draw_panel(dp, false, side_titles, id_prefix, all, unit_text, unit_abbrev, layout);
  out += "</svg>\n";
  return out;
}

PictureCase svg_case(CaseReport&& report, ChartSize size, const OutputUnits& units) {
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
  const SightPoints points = sight_points(report, units);
  return picture_case(std::move(report), SightCurve(points.height, height_rule),
                      SightCurve(points.deflection, deflection_rule));
}

std::string svg_chart(std::span<const PictureCase> cases, ChartSize size,
                      const OutputUnits& units) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
         svg_element(cases, size, "kv-", true, units);
}

std::string svg_chart(std::span<const CaseReport> cases, ChartSize size, const OutputUnits& units) {
  std::vector<PictureCase> drawn;
  for (const CaseReport& report : cases)
    drawn.push_back(svg_case(CaseReport(report), size, units));
  return svg_chart(drawn, size, units);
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
