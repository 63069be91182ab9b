/*
 * Chooses round axis steps and tick marks, thins plotted point lists, and turns numbers and UTF-8
 * text into strings for charts, XML and terminals. An axis is built from a step, its ticks are
 * multiples of that step, and the label takes its decimals from the same step, so the three belong
 * together. The text functions share one decoder that moves past at least one byte per call, which
 * is what ends their loops even on malformed input.
 */
#include "rangecard/chart_scale.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace kv::rangecard {

namespace {

// Lies above 0x10FFFF, the last Unicode code point, so no decoded character can equal it.
constexpr char32_t INVALID = 0xFFFFFFFF;

// The code point starting at text[i], advancing i past it; INVALID (i advanced by one) for a
// byte that does not start a well-formed, shortest-form UTF-8 sequence.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed. The caller must
  // ensure i < text.size().
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return INVALID;
  }
  if (i + length > text.size()) {
    ++i;
    return INVALID;
  }
  // Each continuation byte adds six bits: E2 88 92 gives 0x2, then 0x88, then 0x2212.
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return INVALID;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms (C0 80 would decode to 0, below min 0x80), values past Unicode's end
  // and UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return INVALID;
  }
  i += length;
  return cp;
}

bool xml_allowed(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

double distance_to_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  // A segment of zero length would divide by zero; t = 0 measures to a instead. The clamp makes a
  // point beyond either end measure to that end, not to the extended line.
  double t = length2 == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

double nice_step(double span, int max_intervals) {
  // Written as !(span > 0) so that NaN is caught along with zero and negative spans.
  if (!(span > 0) || !std::isfinite(span)) span = 1;
  max_intervals = std::max(max_intervals, 1);
  const double raw = span / max_intervals;
  // Starts at the power of ten at or below the raw step. For span 730 and 6 intervals raw is about
  // 121.7 and power 100: step 100 needs 7.3 intervals, 200 needs 3.65 and is returned.
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (;;) {
    for (const double mantissa : {1.0, 2.0, 5.0}) {
      const double step = mantissa * power;
      // A hair of slack so that 500 / 5 takes 100, not 200, despite rounding in raw.
      if (span / step <= max_intervals * (1 + 1e-9)) return step;
    }
    power *= 10;
  }
}

Axis nice_axis(double lo, double hi, int max_intervals, bool round_out) {
  if (hi < lo) std::swap(lo, hi);
  if (hi == lo) {
    lo -= 0.5;
    hi += 0.5;
  }
  double step = nice_step(hi - lo, max_intervals);
  if (!round_out) return {lo, hi, step};
  // Widening can add an interval at each end; take the next step up until it fits.
  for (;;) {
    // The 1e-9 keeps a limit already on a multiple of the step from being pushed out a whole step
    // by rounding.
    const double wide_lo = std::floor(lo / step + 1e-9) * step;
    const double wide_hi = std::ceil(hi / step - 1e-9) * step;
    if ((wide_hi - wide_lo) / step <= max_intervals + 1e-9) return {wide_lo, wide_hi, step};
    // The factor 1.0001 makes the current step just too small, so a larger one is returned. For -5
    // to 95 with 5 intervals, step 20 widens to -20 to 120 - 20 = 100, six intervals; the span
    // 100.01 then gives step 50 and the axis -50 to 100.
    step = nice_step(step * max_intervals * 1.0001, max_intervals);
  }
}

std::vector<double> tick_values(const Axis& axis) {
  std::vector<double> values;
  const double first = std::ceil(axis.lo / axis.step - 1e-9);
  const double last = std::floor(axis.hi / axis.step + 1e-9);
  // Multiplying a whole k by the step avoids the error that repeated addition would build up.
  for (double k = first; k <= last; ++k) {
    const double v = k * axis.step;
    // Negative zero compares equal to 0 and is replaced, so no tick carries a stray sign.
    values.push_back(v == 0 ? 0.0 : v);
  }
  return values;
}

std::vector<std::size_t> thin_indexes(std::span<const Point> points, double tolerance) {
  // Also keeps an empty list away from size() - 1 and front() below.
  if (points.size() <= 2) {
    std::vector<std::size_t> all(points.size());
    for (std::size_t i = 0; i < all.size(); ++i)
      all[i] = i;
    return all;
  }
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  // The point farthest from the chord, when it is farther than the tolerance.
  return split_spans(
      std::move(keep), {{0, points.size() - 1}}, [&](std::size_t first, std::size_t last) {
        double worst = -1;
        std::size_t worst_at = first;
        for (std::size_t i = first + 1; i < last; ++i) {
          const double d = distance_to_segment(points[i], points[first], points[last]);
          if (d > worst) worst = d, worst_at = i;
        }
        // Returning first, which is not an interior point, reports that the span needs no split.
        return worst > tolerance ? worst_at : first;
      });
}

std::vector<Point> thin(std::span<const Point> points, double tolerance) {
  std::vector<Point> kept;
  for (const std::size_t i : thin_indexes(points, tolerance))
    kept.push_back(points[i]);
  return kept;
}

namespace {

// From here on a double's fixed digits are no longer its own (2^53 is about 9e15), and the
// text soon outgrows any table cell or label: such a value is written as the shortest text
// that reads back to it, as the machine formats write every number.
constexpr double FIXED_LIMIT = 1e15;

bool beyond_fixed(double v) {
  return std::isfinite(v) && std::fabs(v) >= FIXED_LIMIT;
}

}  // namespace

std::string fixed(double v, int decimals, std::string_view minus) {
  char buffer[64];
  auto [end, ec] = beyond_fixed(v) ? std::to_chars(buffer, buffer + sizeof buffer, v)
                                   : std::to_chars(buffer, buffer + sizeof buffer, v,
                                                   std::chars_format::fixed, decimals);
  if (ec != std::errc()) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
  std::string text(buffer, end);
  if (text.front() == '-') {
    // A value rounded to zero loses its sign: -0.004 with 2 decimals gives 0.00, not -0.00.
    if (text.find_first_not_of("-0.") == std::string::npos) return text.substr(1);
    text.replace(0, 1, minus);
  }
  return text;
}

std::string short_fixed(double v, int decimals) {
  std::string text = fixed(v, decimals);
  // Zeros are trimmed only after a decimal point, or 100 would become 1. Shortest-form values are
  // left alone, since trimming 1.5e+20 would damage its exponent.
  if (!beyond_fixed(v) && text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string tick_label(double v, double step, std::string_view minus) {
  // Step 0.05 gives 2 decimals, 0.1 gives 1, and 20 gives a negative count raised to 0. The 1e-9
  // stops rounding in the logarithm from adding a decimal.
  const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  return fixed(v, decimals, minus);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    if (cp == INVALID || !xml_allowed(cp)) {
      // These bytes are U+FFFD, the replacement character; a malformed sequence gets one for each
      // byte rejected.
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.append(text.substr(start, i - start));
    }
  }
  return out;
}

int text_length(std::string_view text) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++count)
    next_code_point(text, i);
  return count;
}

std::string to_ascii(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = next_code_point(text, i);
    switch (cp) {
      case 0x2014:
      case 0x2013:
      case 0x2212:
        out += '-';
        break;
      case 0x00B7:
        out += '.';
        break;
      case 0x2026:
        out += "...";
        break;
      case 0x00B0:
        out += "deg ";
        break;
      default:
        // INVALID is above 0x80 too, so a malformed byte becomes a question mark.
        out += cp < 0x80 ? static_cast<char>(cp) : '?';
    }
  }
  return out;
}

std::string terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    char32_t cp = next_code_point(text, i);
    // A malformed byte is judged by its own value: a lone 0x9B falls in the control range and is
    // replaced, while a lone 0xE9 is copied as it is. Tabs and newlines are replaced too.
    if (cp == INVALID) cp = static_cast<unsigned char>(text[start]);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += '?';
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string truncate_text(std::string_view text, int max_chars) {
  if (text_length(text) <= max_chars) return std::string(text);
  std::size_t i = 0;
  // Stops one character short to leave room for the ellipsis, and cuts between code points so no
  // sequence is split.
  for (int count = 0; count < max_chars - 1 && i < text.size(); ++count)
    next_code_point(text, i);
  return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
}

}  // namespace kv::rangecard
