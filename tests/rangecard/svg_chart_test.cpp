/*
 * Tests the SVG trajectory chart through its text alone: cases are computed, passed to svg_chart,
 * and the markup that comes back is searched with regular expressions and plain finds. The
 * geometry tests read each panel's scales from the metadata, cut the panel out of the text and
 * collect its polylines, then map computed values to pixels with those scales and compare them
 * with the drawn points. Other tests look for labels, legend entries, escapes, units and
 * conditions in the same text. The helpers rely on the order of attributes and the line breaks in
 * the markup, so a new layout there needs new patterns here.
 */
#include "rangecard/svg_chart.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "rangecard/chart_scale.hpp"
#include "rangecard/computed_case.hpp"
#include "rangecard/pictures.hpp"
#include "rangecard/polyline.hpp"

namespace kv::rangecard {
namespace {

using testing::distance_to_polyline;

using testing::computed_case;

// Maps the values of one panel to pixels. SVG's y grows downwards, so y.p0 is the bottom of the
// panel and y.p1 its top, and the panel's height is p0 - p1.
struct PanelScale {
  LinearScale x, y;
};

// The scales the chart writes into its metadata.
std::map<std::string, PanelScale> scales_of(const std::string& svg) {
  // Captures 2 to 5 are the range at the two ends of the panel and the x pixels there; 6 to 9 are
  // the values and y pixels in the same way. A panel whose attributes stand in another order does
  // not match and is missing from the map.
  static const std::regex panel(
      R"re(<kv:panel name="(\w+)" range="(\S+) (\S+)" x="(\S+) (\S+)" value="(\S+) (\S+)" y="(\S+) (\S+)"/>)re");
  std::map<std::string, PanelScale> scales;
  for (std::sregex_iterator it(svg.begin(), svg.end(), panel), end; it != end; ++it) {
    // std::stod throws on text that does not start with a number, so a malformed scale fails the
    // calling test.
    const auto d = [&](int i) { return std::stod((*it)[i]); };
    scales[(*it)[1]] = {{d(2), d(3), d(4), d(5)}, {d(6), d(7), d(8), d(9)}};
  }
  return scales;
}

// The part of the chart drawing one panel.
std::string panel_part(const std::string& svg, const std::string& name) {
  // An unknown panel gives an empty string, in which curves_of finds nothing. The part ends where
  // a nested group and the panel close on consecutive lines; if that ending is not found, the
  // count passed to substr is so large that it takes everything to the end of the chart.
  const std::size_t start = svg.find("<g class=\"panel\" id=\"kv-" + name + "\">");
  return start == std::string::npos ? std::string()
                                    : svg.substr(start, svg.find("</g>\n</g>", start) - start);
}

// Gives one list of points for each curve in the order drawn, so the size of the result is the
// number of curves in the part.
std::vector<std::vector<Point>> curves_of(const std::string& part) {
  static const std::regex curve(R"re(<polyline class="curve" points="([^"]*)")re");
  std::vector<std::vector<Point>> curves;
  for (std::sregex_iterator it(part.begin(), part.end(), curve), end; it != end; ++it) {
    std::vector<Point> points;
    // The match iterators below keep pointing into the text they search, so it has to be a named
    // string that outlives the inner loop, not a temporary.
    const std::string text = (*it)[1];
    static const std::regex pair(R"((-?[0-9.]+),(-?[0-9.]+))");
    for (std::sregex_iterator p(text.begin(), text.end(), pair); p != end; ++p) {
      points.push_back({std::stod((*p)[1]), std::stod((*p)[2])});
    }
    curves.push_back(points);
  }
  return curves;
}

// The space put before the name keeps longer names out: "x" finds x="5" but not cx="5". The name
// goes into the pattern as it is, so it must hold no characters special to regular expressions.
std::vector<std::string> attribute_values(const std::string& part, const std::string& name) {
  const std::regex re(" " + name + "=\"([^\"]*)\"");
  std::vector<std::string> values;
  for (std::sregex_iterator it(part.begin(), part.end(), re), end; it != end; ++it) {
    values.push_back((*it)[1]);
  }
  return values;
}

// Resumes one character after the start of each match, not after its end, so overlapping matches
// would count as well.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Sets only the velocity, the coefficient and the ranges. The drag function is not part of these
// inputs, so callers pass "G7" to computed_case themselves.
TrajectoryInputs long_metric_g7() {
  TrajectoryInputs in = start_up_case();
  in.unit = RangeUnit::meters;
  in.muzzle_velocity_fps = 2650;
  in.ballistic_coefficient_lb_in2 = 0.243;
  in.max_range_yd_or_m = 1000;
  in.print_interval_yd_or_m = 100;
  in.match_range_yd_or_m = 100;
  return in;
}

// Holds each computed state against the drawn polyline, not the other way round: a thinned curve
// has few points, but none of the states it skips may lie visibly off it.
TEST(SvgChart, CurvesPassThroughEveryStateAndMarkEveryRow) {
  const std::vector<CaseReport> loads = {computed_case(start_up_case()),
                                         computed_case(long_metric_g7(), "G7 load", "G7")};
  for (const CaseReport& load : loads) {
    // The span views the one load in place, and the empty braces ask for the default chart size.
    const std::string svg = svg_chart(std::span(&load, 1), {});
    const auto scales = scales_of(svg);
    ASSERT_EQ(scales.size(), 2u);
    for (const std::string panel : {"height", "deflection"}) {
      const PanelScale& s = scales.at(panel);
      const std::string part = panel_part(svg, panel);
      const auto curves = curves_of(part);
      ASSERT_EQ(curves.size(), 1u) << panel;
      // Without this the distance check below would also pass for a curve that simply lists every
      // state.
      EXPECT_LT(curves[0].size(), load.states.size() / 4) << "thinned";
      for (const FlightState& state : load.states) {
        // States are in feet and the panels in inches, hence the factor 12.
        const double value = (panel == "height" ? state.y_ft : state.z_ft) * 12;
        // Rounding to 0.1 px moves a coordinate by up to 0.05 px, so a point by up to 0.071 px on
        // the diagonal. With the 0.2 px of thinning that makes 0.271 px, just under the limit of
        // 0.28.
        const Point at{s.x(state.range_yd_or_m), s.y(value)};
        // Thinned to 0.2 px, then each end rounded to 0.1 px.
        ASSERT_LE(distance_to_polyline(at, curves[0]), 0.28)
            << load.record.projectile_id << " " << panel << " at " << state.range_yd_or_m;
      }
      // Paths are counted from the rows group on, so that paths drawn earlier in the panel do not
      // count as row markers. If the group is missing, substr throws and the test fails.
      const std::string rows = part.substr(part.find("<g class=\"rows\">"));
      EXPECT_EQ(count(rows, "<path "), static_cast<int>(load.rows.size())) << panel;
    }
  }
}

// Uphill, canted and spinning, the curves are what the shooter sees, as the rows are: every
// row lies on them (drawn from the level frame's states they would miss the rows by feet).
TEST(SvgChart, CurvesSeenFromTheSightMeetTheRows) {
  TrajectoryInputs in = start_up_case();
  in.look_angle_deg = 25;
  in.cant_deg = 5;
  in.spin = {10, 0.308, 1.2, 168};
  in.max_range_yd_or_m = 800;
  in.print_interval_yd_or_m = 100;
  const CaseReport load = computed_case(in);
  const std::string svg = svg_chart(std::span(&load, 1), {});
  const auto scales = scales_of(svg);
  for (const std::string panel : {"height", "deflection"}) {
    const PanelScale& s = scales.at(panel);
    const auto curves = curves_of(panel_part(svg, panel));
    ASSERT_EQ(curves.size(), 1u) << panel;
    for (const TrajectoryRow& row : load.rows) {
      // Rows already hold inches as seen from the sight, so unlike the states in the test above
      // they need no conversion before scaling.
      const Point at{s.x(row.range_yd_or_m),
                     s.y(panel == "height" ? row.height_in : row.deflection_in)};
      EXPECT_LE(distance_to_polyline(at, curves[0]), 0.28) << panel << " at " << row.range_yd_or_m;
    }
  }
}

// A chart of a field shot says so under its conditions; a level chart keeps its heading.
TEST(SvgChart, FieldShotNamedUnderTheConditions) {
  const CaseReport level = computed_case(start_up_case());
  TrajectoryInputs in = start_up_case();
  // The sign becomes a word for the look angle (-12.5 is written as 12.5 downhill), while the
  // latitude and the twist keep their minus signs in the text expected below.
  in.look_angle_deg = -12.5;
  in.cant_deg = 3;
  in.coriolis = true;
  in.latitude_deg = -33;
  in.azimuth_deg = 270;
  in.spin = {-9, 0.224, 0.9, 77};
  const CaseReport field = computed_case(in);
  const std::string plain = svg_chart(std::span(&level, 1), {1200, 700});
  const std::string svg = svg_chart(std::span(&field, 1), {1200, 700});
  EXPECT_EQ(plain.find("downhill"), std::string::npos);
  EXPECT_NE(
      svg.find("line of sight 12.5\xC2\xB0 downhill \xC2\xB7 cant 3\xC2\xB0 \xC2\xB7 Coriolis at "
               "latitude -33\xC2\xB0, azimuth 270\xC2\xB0 \xC2\xB7 twist -9 in"),
      std::string::npos);
  // The line pushes the panels down, so that it clears them.
  EXPECT_GT(scales_of(svg).at("height").y.p1, scales_of(plain).at("height").y.p1);
  const std::vector<CaseReport> both = {level, field};
  EXPECT_NE(svg_chart(both, {1200, 700}).find("differ between the loads"), std::string::npos);
}

// Searches the whole chart, metadata included. An attribute may hold many numbers, such as points,
// and the search fails it if a single one has two or more decimals: 12.3 passes, 12.34 does not.
TEST(SvgChart, CoordinatesCarryOneDecimalAtMost) {
  const CaseReport load = computed_case(long_metric_g7(), "G7", "G7");
  const std::string svg = svg_chart(std::span(&load, 1), {640, 420});
  static const std::regex long_fraction(R"([0-9]\.[0-9]{2,})");
  int checked = 0;
  for (const std::string attribute : {"points", "d", "x", "y", "x1", "y1", "cx", "cy", "value"}) {
    for (const std::string& value : attribute_values(svg, attribute)) {
      EXPECT_FALSE(std::regex_search(value, long_fraction)) << attribute << "=" << value;
      ++checked;
    }
  }
  // The loops above pass without checking anything if no attribute is found, so a minimum number
  // of checked values is required.
  EXPECT_GT(checked, 100);
}

// The name holds all five characters that XML escapes. The raw forms must be absent from the whole
// chart, not just from the title, because the name may be written in several places.
TEST(SvgChart, LoadNameEscapedInTextAndAttributes) {
  const CaseReport load = computed_case(start_up_case(), "<b>\"Tom's\" & co</b>");
  const std::string svg = svg_chart(std::span(&load, 1), {});
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_EQ(svg.find("Tom's"), std::string::npos);
  EXPECT_NE(svg.find("<title id=\"kv-title\">&lt;b&gt;&quot;Tom&#39;s&quot; &amp; co&lt;/b&gt;"),
            std::string::npos);
  EXPECT_NE(svg.find("<desc id=\"kv-desc\">"), std::string::npos);
}

TEST(SvgChart, SelfContainedWithAxesInTheirUnits) {
  const CaseReport yards = computed_case(start_up_case());
  const std::string svg = svg_chart(std::span(&yards, 1), {});
  // With a start position of 0, rfind can match only at the very beginning, so this asks whether
  // the text starts with the declaration and the svg element.
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  for (const char* outside : {"href", "<image", "<script", "url(", "@import", "<foreignObject"}) {
    EXPECT_EQ(svg.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(count(svg, "http"), 1);  // the SVG namespace, which names nothing to fetch
  // The brackets around each label make it the whole text of an element, so a longer label that
  // merely contains the words does not match.
  for (const char* label :
       {">range (yards)<", ">height above the line of sight (in)<",
        ">deflection right of the line of sight (in)<", ">line of sight<", ">zero 200 yd<"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  // Range ticks at round values, labelled under the lower panel only.
  for (const char* tick : {"0", "100", "200", "300", "400", "500"}) {
    // The closing bracket of the tag stands directly before the digits, so the tick 0 is not found
    // in 100. It also requires text-anchor to be the last attribute of a tick label.
    const std::string label = std::string("text-anchor=\"middle\">") + tick + "<";
    EXPECT_EQ(count(panel_part(svg, "deflection"), label), 1) << tick;
    EXPECT_EQ(count(panel_part(svg, "height"), label), 0) << tick;
  }
  const CaseReport meters = computed_case(long_metric_g7(), "m", "G7");
  EXPECT_NE(svg_chart(std::span(&meters, 1), {}).find(">range (meters)<"), std::string::npos);
}

TEST(SvgChart, LabelsStayOnTheCanvas) {
  // A zero at the end of the range, and at its start: the labels move inside.
  for (const double zero : {300.0, 25.0}) {
    TrajectoryInputs in = start_up_case();
    in.max_range_yd_or_m = 300;
    in.print_interval_yd_or_m = 25;
    in.match_range_yd_or_m = zero;
    const CaseReport load = computed_case(in);
    for (const ChartSize size : {ChartSize{800, 500}, ChartSize{320, 240}}) {
      const std::string svg = svg_chart(std::span(&load, 1), size);
      // Captures the x position, the anchor and the text. Only labels of font size 11 with the
      // attributes in this order are measured.
      static const std::regex label(
          R"re(<text x="([-0-9.]+)" y="[-0-9.]+" text-anchor="(start|middle|end)" font-size="11"[^>]*>([^<]*)</text>)re");
      int labels = 0;
      for (std::sregex_iterator it(svg.begin(), svg.end(), label), end; it != end; ++it) {
        const double x = std::stod((*it)[1]);
        // The width is estimated at 6.4 px a character. "zero 300 yd" has 11 characters and so
        // 70.4 px: anchored in the middle at x = 100 it reaches from 64.8 to 135.2, anchored at
        // its end from 29.6 to 100.
        const double w = text_length((*it)[3].str()) * 6.4;
        const std::string anchor = (*it)[2];
        const double x0 = anchor == "end" ? x - w : anchor == "middle" ? x - w / 2 : x;
        EXPECT_GE(x0, 0) << (*it)[3] << " zero " << zero;
        EXPECT_LE(x0 + w, size.width) << (*it)[3] << " zero " << zero;
        ++labels;
      }
      EXPECT_GE(labels, 2);  // the zero's and the line of sight's
    }
  }
}

TEST(SvgChart, ZeroPointOnlyWhenZeroing) {
  // With an elevation given instead of a zero range there is nothing to mark, so both the mark and
  // its label have to be absent. The zeroed case afterwards shows that the class searched for does
  // occur.
  TrajectoryInputs given_elevation;
  given_elevation.elevation_moa = 3;
  const CaseReport load = computed_case(given_elevation);
  const std::string svg = svg_chart(std::span(&load, 1), {});
  EXPECT_EQ(svg.find("class=\"zero\""), std::string::npos);
  EXPECT_EQ(svg.find(">zero "), std::string::npos);
  const CaseReport zeroed = computed_case(start_up_case());
  EXPECT_EQ(count(svg_chart(std::span(&zeroed, 1), {}), "class=\"zero\""), 1);
}

// Takes the same five loads one, two and five at a time: a single load gets no legend, several get
// one entry each.
TEST(SvgChart, SeveralLoadsGetALegendAndTheirOwnColourAndDash) {
  std::vector<CaseReport> loads;
  const char* drags[] = {"G1", "G7", "G1", "G2", "G5"};
  for (int k = 0; k < 5; ++k) {
    TrajectoryInputs in = start_up_case();
    in.muzzle_velocity_fps = 2500 + 150 * k;
    in.ballistic_coefficient_lb_in2 = 0.25 + 0.05 * k;
    loads.push_back(computed_case(in, "load " + std::to_string(k + 1), drags[k], k + 1));
  }
  const std::string one = svg_chart(std::span(loads.data(), 1), {});
  EXPECT_EQ(one.find("class=\"legend\""), std::string::npos);
  const std::string two = svg_chart(std::span(loads.data(), 2), {});
  EXPECT_EQ(count(two, "<g class=\"legend\">"), 2);
  const std::string five = svg_chart(loads, {});
  EXPECT_EQ(count(five, "<g class=\"legend\">"), 5);
  const std::string height = panel_part(five, "height");
  ASSERT_EQ(curves_of(height).size(), 5u);
  // Sets drop duplicates, so a size of five proves that no two loads share a colour or a dash.
  std::set<std::string> colours, dashes;
  for (std::size_t k = 0; k < 5; ++k) {
    const SeriesStyle style = series_style(k);
    colours.insert(std::string(style.colour));
    dashes.insert(std::string(style.dash));
  }
  EXPECT_EQ(colours.size(), 5u);
  EXPECT_EQ(dashes.size(), 5u);
  // Every curve is drawn in its style: four dashed, one solid, five stroke colours.
  const std::string curves = height.substr(0, height.find("<g class=\"rows\">"));
  // The text was cut before the rows group, so strokes of the row markers are not counted with
  // those of the curves.
  EXPECT_EQ(count(curves, "stroke-dasharray"), 4);
  for (const std::string& colour : colours) {
    EXPECT_NE(curves.find("stroke=\"" + colour + "\""), std::string::npos) << colour;
  }
}

// The legend may leave loads out, but the panels may not: all 40 curves must still be drawn.
TEST(SvgChart, ManyLoadsKeepTheLegendToAThird) {
  std::vector<CaseReport> loads;
  for (int k = 0; k < 40; ++k) {
    TrajectoryInputs in = start_up_case();
    in.muzzle_velocity_fps = 2000 + 30 * k;
    loads.push_back(computed_case(in, "load " + std::to_string(k + 1), "G1", k + 1));
  }
  const std::string svg = svg_chart(loads, {});
  // 500 px: nine rows of 18 px, two columns when the labels fit, the last place the count.
  const int entries = count(svg, "<g class=\"legend\">");
  // A third of 500 px is 166.7 px, which holds nine rows of 18 px. One column leaves eight entries
  // beside the count, two columns leave 17, and the count then reads "and 23 more loads".
  EXPECT_GE(entries, 8);
  EXPECT_LT(entries, 40);
  EXPECT_NE(svg.find(">and " + std::to_string(40 - entries) + " more loads<"), std::string::npos);
  EXPECT_EQ(curves_of(panel_part(svg, "height")).size(), 40u);
  const auto scales = scales_of(svg);
  // The height panel starts below the heading (60 px) and a legend of a third at most.
  EXPECT_LE(scales.at("height").y.p1 - 60, 500.0 / 3);
}

TEST(SvgChart, CasesThatFailedAreLeftOut) {
  std::vector<CaseReport> loads = {computed_case(start_up_case(), "a", "G1", 1),
                                   computed_case(start_up_case(), "b", "G1", 2),
                                   computed_case(start_up_case(), "c", "G1", 3)};
  // Turns the middle load into a failed case by hand: no rows, no states and an error. The loads
  // on either side must keep their curves and legend entries, and no series may carry case number
  // 2.
  loads[1].rows.clear();
  loads[1].states.clear();
  loads[1].error = Error(ErrorCode::division_by_zero, Place::slopes, "");
  const std::string svg = svg_chart(loads, {});
  EXPECT_EQ(curves_of(panel_part(svg, "height")).size(), 2u);
  EXPECT_EQ(count(svg, "<g class=\"legend\">"), 2);
  EXPECT_EQ(svg.find("<kv:series case=\"2\""), std::string::npos);
}

// The highest point of a panel (a curve, the line of sight, the zero mark) keeps some room
// below the frame; a trajectory that never rises above the line of sight once ran the line
// along the top of the frame.
TEST(SvgChart, RoomAboveTheHighestPoint) {
  std::vector<TrajectoryInputs> cases;
  TrajectoryInputs level = start_up_case();
  level.sight_height_in = 2.6;
  level.match_range_yd_or_m = 0;  // elevation 0: the bullet only falls
  cases.push_back(level);
  TrajectoryInputs zeroed = start_up_case();
  zeroed.sight_height_in = 2.6;
  zeroed.match_range_yd_or_m = 100;
  cases.push_back(zeroed);
  TrajectoryInputs left = start_up_case();
  left.cross_wind_mph = -10;  // every deflection at or below 0
  cases.push_back(left);
  cases.push_back(start_up_case());
  for (const TrajectoryInputs& in : cases) {
    const CaseReport load = computed_case(in);
    for (const ChartSize size : {ChartSize{800, 500}, ChartSize{320, 240}}) {
      const std::string svg = svg_chart(std::span(&load, 1), size);
      const auto scales = scales_of(svg);
      for (const char* name : {"height", "deflection"}) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(size.width));
        const PanelScale& scale = scales.at(name);
        const double top = scale.y.p1;
        double highest = scale.y(0);  // the line of sight, or where the deflection starts
        // Smaller y is higher on the canvas, so the minimum over all points finds the highest one.
        for (const auto& curve : curves_of(panel_part(svg, name))) {
          for (const Point& p : curve)
            highest = std::min(highest, p.y);
        }
        EXPECT_GE(highest - top, 5.9);
      }
    }
  }
}

// The names repeat after five loads, so the sixth has the name of the first; case number, velocity
// and coefficient still differ. The parameter hides the function count in here.
std::vector<CaseReport> long_named_loads(int count) {
  const char* names[] = {"308 175 SMK Federal Gold Medal Match", "6.5 Creedmoor 140 ELD-M Hornady",
                         "223 Rem 77 TMK Black Hills", "300 Win Mag 215 Berger Hybrid",
                         "7mm PRC 180 ELD-M"};
  std::vector<CaseReport> loads;
  for (int k = 0; k < count; ++k) {
    TrajectoryInputs in = start_up_case();
    in.muzzle_velocity_fps = 2600 + 60 * k;
    in.ballistic_coefficient_lb_in2 = 0.3 + 0.02 * k;
    loads.push_back(computed_case(in, names[k % 5], "G7", k + 1));
  }
  return loads;
}

// However small the chart, its panels keep at least half of it, and a load's name in the
// legend is whole, or its first 12 characters and an ellipsis.
TEST(SvgChart, SmallChartsKeepHalfTheirAreaAndTheNamesReadable) {
  // A dot does not match a line break, so the label must be in the text element on the third line
  // after the group opens.
  static const std::regex entry(R"re(<g class="legend">\n.*\n.*\n<text [^>]*>([^<]*)</text>)re");
  for (const int count_of_loads : {2, 4, 5, 12}) {
    const std::vector<CaseReport> loads = long_named_loads(count_of_loads);
    for (const ChartSize size : {ChartSize{320, 240}, ChartSize{400, 300}, ChartSize{560, 380},
                                 ChartSize{800, 500}, ChartSize{1200, 800}}) {
      SCOPED_TRACE(std::to_string(count_of_loads) + " loads, " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      const std::string svg = svg_chart(loads, size);
      // Adds up both panels. At 320 by 240 the canvas has 76800 square px, so the panels need at
      // least 38400.
      double area = 0;
      for (const auto& [name, scale] : scales_of(svg))
        area += (scale.x.p1 - scale.x.p0) * (scale.y.p0 - scale.y.p1);
      EXPECT_GE(area, 0.5 * size.width * size.height);
      int entries = 0;
      for (std::sregex_iterator it(svg.begin(), svg.end(), entry), end; it != end;
           ++it, ++entries) {
        const std::string label = (*it)[1];
        // Entries come in the order of the loads, so the running count is also the index of the
        // load. It is advanced in the loop header, so the continue below does not skip it.
        const std::string& id = loads[entries].record.projectile_id;
        if (label.rfind(id, 0) == 0) continue;  // whole
        EXPECT_EQ(label.rfind(id.substr(0, 12), 0), 0u) << label;
        EXPECT_EQ(label.substr(label.size() - 3), "\xE2\x80\xA6") << label;
      }
      // One entry a load, or as many as there is room for and a count of the others.
      if (entries < count_of_loads) {
        EXPECT_NE(svg.find(">and " + std::to_string(count_of_loads - entries) + " more loads<"),
                  std::string::npos);
      }
      EXPECT_GE(entries, size.width >= 400 ? 2 : 1);
    }
  }
}

// A chart of several loads names the conditions that differ, with the value of each load.
TEST(SvgChart, ConditionsThatDifferAreNamed) {
  // Only the recorded conditions are changed after computing; the trajectories stay as they were.
  // Equal values are written once: sight heights of 1.5, 2.6 and 1.5 give "1.5 in / 2.6 in".
  std::vector<CaseReport> loads = long_named_loads(3);
  for (CaseReport& load : loads)
    load.record.physics.sight_height_in = 1.5;
  loads[1].record.physics.sight_height_in = 2.6;
  loads[2].record.physics.cross_wind_mph = 5;
  const std::string svg = svg_chart(loads, {});
  // What differs first, in the order of the conditions, then what the loads share.
  EXPECT_NE(svg.find(">cross wind: 10 mph / 5 mph \xC2\xB7 sight height: 1.5 in / 2.6 in \xC2\xB7 "
                     "Army Standard Metro"),
            std::string::npos)
      << svg.substr(0, 1500);
  EXPECT_EQ(svg.find("conditions differ"), std::string::npos);
  // The same conditions are written once, as for one load.
  loads[1].record.physics.sight_height_in = 1.5;
  loads[2].record.physics.cross_wind_mph = 10;
  EXPECT_NE(svg_chart(loads, {}).find(">cross wind 10 mph \xC2\xB7 sight 1.5 in \xC2\xB7 Army"),
            std::string::npos);
}

// In the units chosen: the axes, the values and the words.
TEST(SvgChart, AxesInTheUnitsChosen) {
  const CaseReport load = computed_case(long_metric_g7(), "m", "G7");
  OutputUnits metric;
  metric.chosen = true;
  metric.height = metric.deflection = metric.length = ShownUnit::cm;
  metric.velocity = ShownUnit::mps;
  metric.wind = ShownUnit::wind_mps;
  metric.temperature = ShownUnit::deg_c;
  const std::string svg = svg_chart(std::span(&load, 1), {}, metric);
  // The literal is split before the C because C is a hexadecimal digit and would otherwise be read
  // as part of the escape for the degree sign.
  for (const char* text :
       {">height above the line of sight (cm)<", ">deflection right of the line of sight (cm)<",
        ">range (meters)<", "Height and deflection in centimetres", " m/s, BC ",
        "15 \xC2\xB0"
        "C"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
  for (const char* imperial : {"ft/s", "inches", "(in)", " in at", "mph",
                               "\xC2\xB0"
                               "F"})
    EXPECT_EQ(svg.find(imperial), std::string::npos) << imperial;
  // The rows' markers at their values in cm: the last row's height, scaled.
  const auto scales = scales_of(svg);
  // Rows stay in inches whatever units are shown, so the expected height is converted here. The
  // comma before the number makes it match as the y of a coordinate pair.
  const TrajectoryRow& last = load.rows.back();
  const double y = scales.at("height").y(last.height_in * 2.54);
  EXPECT_NE(panel_part(svg, "height").find("," + short_fixed(y, 1)), std::string::npos);
}

TEST(ChartSize, WholePixelsWithinTheLimits) {
  struct Case {
    const char* text;
    std::optional<ChartSize> size;
  };
  // Both limits are included: 320 to 10000 wide and at least 240 high, with x or X between. Signs,
  // blanks, fractions and extra parts are refused, as is a width too large for a 32-bit int.
  const Case cases[] = {
      {"800x500", ChartSize{800, 500}},
      {"320X240", ChartSize{320, 240}},
      {"10000x10000", ChartSize{10000, 10000}},
      {"319x240", std::nullopt},
      {"320x239", std::nullopt},
      {"10001x500", std::nullopt},
      {"800", std::nullopt},
      {"800x", std::nullopt},
      {"x500", std::nullopt},
      {"800x500x2", std::nullopt},
      {"800.5x500", std::nullopt},
      {"-800x500", std::nullopt},
      {" 800x500", std::nullopt},
      {"99999999999x500", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto size = parse_chart_size(c.text);
    // Stops at a mismatch, so that c.size is known to hold a value when it is read below.
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.text;
    if (size) {
      EXPECT_EQ(size->width, c.size->width) << c.text;
      EXPECT_EQ(size->height, c.size->height) << c.text;
    }
  }
}

}  // namespace
}  // namespace kv::rangecard
