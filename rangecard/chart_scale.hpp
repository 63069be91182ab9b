#pragma once
// What every picture of a trajectory shares: round tick steps, linear scales from values to
// pixels, thinning a curve to what the pixels can show, and the text of numbers and of XML.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::rangecard {

// A 1, 2 or 5 times a power of ten: the smallest such step that cuts `span` into at most
// `max_intervals` intervals. A span of 0 (or less) gets the step of a span of 1.
double nice_step(double span, int max_intervals);

// An axis from `lo` to `hi` with its tick step. `round_out` widens the ends outward to whole
// steps, so that the axis starts and ends on a tick.
struct Axis {
  double lo = 0;
  double hi = 1;
  double step = 1;
};
Axis nice_axis(double lo, double hi, int max_intervals, bool round_out);

// The multiples of the axis step from lo to hi, both included where they fall on a step. Each
// value is k * step for a whole k, so no error builds up along the axis; -0 comes out as 0.
std::vector<double> tick_values(const Axis& axis);

// Value to pixel: domain [d0, d1] onto pixels [p0, p1] (p1 < p0 for an upward y axis).
struct LinearScale {
  double d0 = 0, d1 = 1, p0 = 0, p1 = 1;
  double operator()(double v) const {
    return d1 == d0 ? p0 : p0 + (v - d0) * (p1 - p0) / (d1 - d0);
  }
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// The points of a polyline that matter at `tolerance` (in the points' own units, pixels here):
// every dropped point lies within `tolerance` of the polyline kept. The first and the last
// point are always kept; the order is kept.
std::vector<Point> thin(std::span<const Point> points, double tolerance);
// The indexes of the points thin() keeps, in order.
std::vector<std::size_t> thin_indexes(std::span<const Point> points, double tolerance);

// The splitting of Douglas-Peucker, with an explicit stack (thousands of states must not recurse
// that deep): each span (first, last) of `stack` is split at `split(first, last)`, which is kept
// and splits it in two, until it names `first` (nothing to split). Returns the indexes marked in
// `keep` (one flag per point), in order.
template <typename Split>
std::vector<std::size_t> split_spans(std::vector<bool> keep,
                                     std::vector<std::pair<std::size_t, std::size_t>> stack,
                                     Split split) {
  while (!stack.empty()) {
    const auto [first, last] = stack.back();
    stack.pop_back();
    const std::size_t at = split(first, last);
    if (at != first) {
      keep[at] = true;
      stack.emplace_back(first, at);
      stack.emplace_back(at, last);
    }
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (keep[i]) kept.push_back(i);
  }
  return kept;
}

// `v` with `decimals` digits after the point, trailing zeros (and a bare point) dropped, and a
// zero that rounds from a negative value written as "0". A value of 1e15 or more either way is
// written as fixed() writes it.
std::string short_fixed(double v, int decimals);

// `v` with exactly `decimals` digits after the point; a negative value that rounds to zero is
// written without its minus sign. `minus` replaces the ASCII hyphen of negative numbers. A
// value of 1e15 or more either way, whose fixed digits are no longer its own, is written in
// the shortest form that reads back to it ("1e+300", "1.5e+20"), as JSON writes it.
std::string fixed(double v, int decimals, std::string_view minus = "-");

// The label of tick `v` on an axis of step `step`: as many decimals as the step needs.
std::string tick_label(double v, double step, std::string_view minus = "-");

// Text for XML content and attribute values alike: & < > " ' as entities; bytes that are not
// valid UTF-8, and characters XML 1.0 does not allow, each as U+FFFD.
std::string xml_escape(std::string_view text);

// The number of characters (code points) of UTF-8 text, as a terminal or a rough text width
// estimate counts them; a byte that is not valid UTF-8 counts as one.
int text_length(std::string_view text);

// The text in plain ASCII: dashes, dots and the ellipsis as their nearest ASCII, any other
// character beyond ASCII (or a byte that is not valid UTF-8) as '?'.
std::string to_ascii(std::string_view text);

// The text safe for a terminal: each control character (C0, DEL and C1, as a code point or as
// a stray byte) as '?', one for one, as the dialogue's screen shows it; the rest as it is.
std::string terminal_text(std::string_view text);

// `text` cut to at most `max_chars` characters, the last of them an ellipsis when it was cut.
std::string truncate_text(std::string_view text, int max_chars);

}  // namespace kv::rangecard
