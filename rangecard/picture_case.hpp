#pragma once
// A case as the pictures draw it (the SVG chart, the HTML card's chart, the terminal plot): the
// report without its states, and its curves as the sight sees them, thinned to what the
// picture's pixels can show. A picture knows its scale only when every case is in, so a curve
// keeps, for any scale the picture could give it, the vertices that the picture's own thinning
// would keep, and what it needs to lay the states between them back within a small tolerance.

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rangecard/case_report.hpp"
#include "rangecard/chart_scale.hpp"
#include "rangecard/quantity.hpp"

namespace kv::rangecard {

// The range unit's name as the axes write it: "yards" or "meters".
std::string_view unit_name(RangeUnit unit);

// What a mark is called where a picture shows it: "near zero", "apex", "Mach 1".
std::string_view mark_title(MarkKind kind);

// The load in a few words: its id, drag type, muzzle velocity and ballistic coefficient.
std::string load_label(const CaseReport& report, const OutputUnits& units = {});

// A value in the working unit of its quantity as the pictures and the dope table write it:
// `decimals` at most, then the unit ("2.6 in", "853.4 m/s").
std::string with_unit(double value, ShownUnit unit, int decimals);

// The conditions of a case, each named, as a chart's subtitle lists them (empty values are
// not shown): zero, cross wind, range wind, sight height, atmosphere, density ratio,
// temperature.
struct Condition {
  std::string_view name;
  std::string value;
};
std::vector<Condition> conditions_of(const CaseReport& report, bool with_zero,
                                     const OutputUnits& units);
// The conditions in one line: "zeroed at 200 yards · cross wind 10 mph · sight 1.5 in · Army
// Standard Metro, density ratio 1, 59 °F" (a middle dot and a degree sign in UTF-8).
std::string conditions_text(const std::vector<Condition>& conditions);
// The conditions of several cases: each that differs by name with the values the cases have,
// each once ("sight height: 1.5 in / 2.6 in"), then those they share as conditions_text()
// writes them.
std::string shared_conditions_text(const std::vector<std::vector<Condition>>& of_cases);

// What a field shot adds (look angle, cant, Coriolis, twist), joined by middle dots; empty for
// a level one.
std::string field_text(const CaseReport& report, const OutputUnits& units = {});

// The states of a case's final run as the shooter sees them, as (range along the line of sight
// in the case's unit, inches): the height across the line of sight, and the deflection with
// the spin drift. A state beyond the double range there is left out; a case without a state
// that can be seen is drawn through its rows.
struct SightPoints {
  std::vector<Point> height;
  std::vector<Point> deflection;
};
SightPoints sight_points(const CaseReport& report);

// A height or deflection (inches, at a range in the case's unit) as a picture draws it: in the
// unit shown, a length or an angle. Empty where it has none (an angle at range 0).
std::optional<double> drawn_offset(double offset_in, double range, RangeUnit range_unit,
                                   ShownUnit unit, const std::optional<Click>& click);
// The sight points in the units shown. An angle is drawn from the first row past the muzzle
// on, since near the muzzle the angle of the sight height grows without bound.
SightPoints sight_points(const CaseReport& report, const OutputUnits& units);
// The unit in words for a picture's text: "inches", "centimetres", "MOA".
std::string_view unit_words(ShownUnit unit);

// How a picture thins a curve. The scales are bounded by the pixels the picture can give the
// curve's extent (0 keeps every state), since no axis of it is shorter than that extent.
struct ThinRule {
  double x_pixels = 0;  // the most pixels from range 0 to the curve's farthest state
  double y_pixels = 0;  // the most pixels from its lowest to its highest value, 0 included
  // The vertices that Douglas-Peucker (thin()) keeps at this tolerance at the largest scales
  // are kept. Where it splits does not hang on the scale (the state farthest from a chord
  // stays the farthest, but for a near tie in rounding or a state beyond the chord's end), and
  // a smaller scale only stops it sooner: so thinning the vertices at this tolerance or more,
  // at any of those scales, keeps what thinning every state would.
  double vertex_tolerance = 0;
  // Every state laid back evenly between two vertices lies within this of the state, along
  // each axis, at any of those scales.
  double lay_back_tolerance = 0;
  // A scale at which every state laid back rounds to the same pixel as the state itself.
  std::optional<LinearScale> exact_x, exact_y;
};

// State j of the n steps from a to b, laid back on the straight line between them. The states
// of a level shot are a whole range unit apart, so their range comes back exactly.
inline Point laid_back(Point a, Point b, std::size_t j, std::size_t n) {
  const double t = static_cast<double>(j);
  const double steps = static_cast<double>(n);
  return {a.x + (b.x - a.x) * t / steps, a.y + (b.y - a.y) * t / steps};
}

// A curve as a picture keeps it.
class SightCurve {
 public:
  SightCurve() = default;
  // Keeps every point (for a picture whose scale is known).
  explicit SightCurve(std::vector<Point> points);
  SightCurve(std::span<const Point> points, const ThinRule& rule);

  // The vertices kept, the first and the last state among them.
  std::vector<Point> vertices() const;
  // Every state, those between two vertices laid back evenly spaced between them.
  std::vector<Point> states() const;
  // The same, one at a time, so that a picture of many curves needs no room for their states.
  template <typename Visit>
  void for_each_state(Visit visit) const {
    for (std::size_t k = 0; k < vertices_.size(); ++k) {
      if (k > 0) {
        for (std::size_t j = 1; j < vertices_[k].steps; ++j)
          visit(laid_back(vertices_[k - 1].at, vertices_[k].at, j, vertices_[k].steps));
      }
      visit(vertices_[k].at);
    }
  }
  bool empty() const { return vertices_.empty(); }
  Point last() const { return vertices_.back().at; }
  std::size_t vertex_count() const { return vertices_.size(); }

  // Over every state: the farthest range, the lowest and the highest value.
  double x_max = -std::numeric_limits<double>::infinity();
  double y_min = std::numeric_limits<double>::infinity();
  double y_max = -std::numeric_limits<double>::infinity();

 private:
  struct Vertex {
    Point at;
    std::size_t steps = 0;  // states from the vertex before to this one; 0 for the first
  };
  std::vector<Vertex> vertices_;
};

struct PictureCase {
  CaseReport report;  // without its states
  SightCurve height;
  SightCurve deflection;  // empty for a picture that draws no deflection
};

// The case with its curves, the room of its states given back.
PictureCase picture_case(CaseReport&& report, SightCurve height, SightCurve deflection);

}  // namespace kv::rangecard
