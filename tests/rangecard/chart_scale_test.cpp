/*
 * Checks the numbers and texts that a chart is built from: round axis steps and their ticks,
 * number labels, thinned curves, and texts made fit for XML, a limited width, ASCII or a terminal.
 * Most tests feed a small table of inputs and expected results to one function, while the axis and
 * curve tests also check properties over random ranges or long generated curves. The tests share
 * no state, so they can run in any order. Expected texts are compared byte for byte, with
 * characters outside ASCII spelt as UTF-8 escapes.
 */
#include "rangecard/chart_scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "rangecard/polyline.hpp"

namespace kv::rangecard {
namespace {

using testing::distance_to_polyline;

struct StepCase {
  double span;
  int max_intervals;
  double step;
};

// A step is 1, 2 or 5 times a power of ten, and the smallest one with span / step no greater than
// the maximum wins. For a span of 500 and at most 4 intervals, 100 would give 5, so the answer is
// 200. The pair 7 and 7.0000001 bounds the allowance for rounding: the first still fits seven
// steps of 1, the second must go up to 2.
TEST(NiceStep, SmallestRoundStepThatFits) {
  const StepCase cases[] =
      {
          // span      max  step
          {500, 5, 100},  // exactly five intervals: not widened by rounding
          {500, 4, 200},    {48.6, 5, 10}, {50.5, 5, 20}, {1, 10, 0.1},
          {0.37, 4, 0.1},   {3, 2, 2},     {7, 7, 1},     {7.0000001, 7, 2},
          {1e6, 3, 500000}, {0, 5, 0.2},  // no span: the step of a span of 1
          {-4, 5, 0.2},
      };
  for (const StepCase& c : cases) {
    EXPECT_DOUBLE_EQ(nice_step(c.span, c.max_intervals), c.step)
        << "span " << c.span << " max " << c.max_intervals;
  }
}

TEST(NiceAxis, RoundsOutToWholeStepsWithinTheIntervals) {
  // The span of 50.5 over 6 intervals needs at least 8.4 a step, so 10; rounding the ends outward
  // then gives -50 to 10, which uses exactly the six intervals allowed.
  const Axis a = nice_axis(-48.6, 1.9, 6, true);
  EXPECT_DOUBLE_EQ(a.lo, -50);
  EXPECT_DOUBLE_EQ(a.hi, 10);
  EXPECT_DOUBLE_EQ(a.step, 10);
  // Widening past the maximum takes the next step up.
  const Axis b = nice_axis(-1, 41, 4, true);
  EXPECT_DOUBLE_EQ(b.step, 20);
  EXPECT_DOUBLE_EQ(b.lo, -20);
  EXPECT_DOUBLE_EQ(b.hi, 60);
}

TEST(NiceAxis, RandomRangesCoverTheDataOnRoundTicks) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> magnitude(-3, 4);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 20000; ++i) {
    // Drawing the exponent evenly gives small and large ranges equal weight, with scales from
    // 0.001 to 10000.
    const double scale = std::pow(10.0, magnitude(rng));
    double lo = unit(rng) * scale, hi = unit(rng) * scale;
    if (lo > hi) std::swap(lo, hi);
    const int max = 2 + static_cast<int>(rng() % 10);
    const Axis a = nice_axis(lo, hi, max, true);
    ASSERT_LE(a.lo, lo) << lo << " " << hi << " " << max;
    ASSERT_GE(a.hi, hi) << lo << " " << hi << " " << max;
    // The quotient can land a hair above a whole number, so the limit has a little slack; a whole
    // interval too many would still fail.
    ASSERT_LE((a.hi - a.lo) / a.step, max + 1e-6) << lo << " " << hi << " " << max;
    ASSERT_NEAR(a.lo / a.step, std::round(a.lo / a.step), 1e-6);
    ASSERT_NEAR(a.hi / a.step, std::round(a.hi / a.step), 1e-6);
    // Dividing by the decade leaves 1, 2 or 5. The 1e-12 is for a step such as 0.001, whose
    // logarithm may come out just under a whole number: floor would then pick the decade below and
    // the mantissa would be 10.
    const double mantissa = a.step / std::pow(10.0, std::floor(std::log10(a.step) + 1e-12));
    ASSERT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                std::abs(mantissa - 5) < 1e-9)
        << a.step;
  }
}

TEST(TickValues, WholeMultiplesOfTheStepWithoutMinusZero) {
  const std::vector<double> ticks = tick_values({-0.3, 0.3, 0.1});
  ASSERT_EQ(ticks.size(), 7u);
  // Exact equality holds only if each tick is a whole number times the step; adding 0.1 repeatedly
  // would gather rounding errors. The last tick is 3 * 0.1, slightly more than the axis end of
  // 0.3, and must still be there.
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(ticks[k], (k - 3) * 0.1);
  // Minus zero compares equal to zero, so the loop above cannot tell them apart; the sign bit can.
  EXPECT_FALSE(std::signbit(ticks[3]));
  // An axis not ending on a step has its ticks inside it only.
  EXPECT_EQ(tick_values({0, 537, 100}), (std::vector<double>{0, 100, 200, 300, 400, 500}));
}

TEST(NumberText, TickLabelsAndFixedForms) {
  const std::string minus = "\xE2\x88\x92";
  // The step sets the decimals: 3 * 0.1 is 0.30000000000000004 as a double, but a step of 0.1
  // needs one decimal.
  EXPECT_EQ(tick_label(3 * 0.1, 0.1), "0.3");
  EXPECT_EQ(tick_label(-20, 10, minus), minus + "20");
  EXPECT_EQ(tick_label(-0.0, 1), "0");
  EXPECT_EQ(tick_label(2.5, 0.5), "2.5");
  EXPECT_EQ(tick_label(0.25, 0.05), "0.25");
  EXPECT_EQ(tick_label(1000, 500), "1000");
  EXPECT_EQ(fixed(-0.004, 2), "0.00");  // rounds to zero: no sign
  EXPECT_EQ(fixed(-0.005001, 2, minus), minus + "0.01");
  EXPECT_EQ(fixed(1.5, 2), "1.50");
  EXPECT_EQ(short_fixed(2800.0, 1), "2800");
  // 0.4f widened to double is about 0.400000006; four decimals give 0.4000, and the trailing zeros
  // are dropped.
  EXPECT_EQ(short_fixed(static_cast<double>(0.4f), 4), "0.4");
  EXPECT_EQ(short_fixed(123.456789, 1), "123.5");
  EXPECT_EQ(short_fixed(-0.04, 1), "0");
}

// A value whose fixed digits are no longer its own is written as JSON writes it, the shortest
// text that reads back to it, however many decimals were asked for; just below the limit the
// fixed form stays.
TEST(NumberText, ExponentFormFromOneE15) {
  const std::string minus = "\xE2\x88\x92";
  const double below = std::nextafter(1e15, 0.0);  // 999999999999999.875
  const struct {
    double v;
    int decimals;
    std::string fixed_text, short_text;
  } cases[] = {
      {1e300, 4, "1e+300", "1e+300"},
      {-1e300, 1, "-1e+300", "-1e+300"},
      {1.5e20, 2, "1.5e+20", "1.5e+20"},
      {2.5e17, 0, "2.5e+17", "2.5e+17"},
      {1e15, 1, "1e+15", "1e+15"},
      {below, 1, "999999999999999.9", "999999999999999.9"},
      {-below, 0, "-1000000000000000", "-1000000000000000"},
      {std::numeric_limits<double>::max(), 3, "1.7976931348623157e+308", "1.7976931348623157e+308"},
  };
  // The form is chosen by the size of the value, not by its rounded text: -below with no decimals
  // rounds to sixteen digits, yet stays in fixed form.
  for (const auto& c : cases) {
    EXPECT_EQ(fixed(c.v, c.decimals), c.fixed_text) << c.v;
    EXPECT_EQ(short_fixed(c.v, c.decimals), c.short_text) << c.v;
  }
  EXPECT_EQ(fixed(-1e300, 2, minus), minus + "1e+300");
  EXPECT_EQ(tick_label(2e20, 1e20), "2e+20");
  EXPECT_EQ(fixed(INFINITY, 2), "inf");
}

TEST(Thin, StraightLineKeepsItsEnds) {
  std::vector<Point> line;
  for (int i = 0; i <= 1000; ++i)
    line.push_back({i * 0.7, 5 + i * 0.3});
  const std::vector<Point> kept = thin(line, 0.2);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.front().x, line.front().x);
  EXPECT_EQ(kept.back().x, line.back().x);
}

TEST(Thin, EveryDroppedPointStaysWithinTheTolerance) {
  std::vector<Point> curve;
  for (int i = 0; i <= 2000; ++i) {
    const double x = i * 0.36;
    curve.push_back({x, 40 + 0.0004 * (x - 300) * (x - 300) + std::sin(x / 20)});
  }
  for (const double tolerance : {0.2, 0.5, 2.0}) {
    const std::vector<Point> kept = thin(curve, tolerance);
    // Guards against a thinning that meets the tolerance by simply keeping nearly everything.
    EXPECT_LT(kept.size(), curve.size() / 4);
    EXPECT_EQ(kept.front().x, curve.front().x);
    EXPECT_EQ(kept.back().x, curve.back().x);
    // Strictly rising x shows that the kept points are in their first order and none is kept
    // twice.
    for (std::size_t i = 1; i < kept.size(); ++i)
      ASSERT_LT(kept[i - 1].x, kept[i].x);
    for (const Point& p : curve)
      ASSERT_LE(distance_to_polyline(p, kept), tolerance);
  }
  EXPECT_GT(thin(curve, 0.2).size(), thin(curve, 2.0).size());
}

TEST(Thin, KeepsASpikeAndShortInputs) {
  std::vector<Point> line;
  for (int i = 0; i <= 100; ++i)
    line.push_back({static_cast<double>(i), i == 60 ? 1.0 : 0.0});
  // The spike stands 1 above the line, twice the tolerance, so it has to survive along with the
  // two ends.
  const std::vector<Point> kept = thin(line, 0.5);
  ASSERT_GE(kept.size(), 3u);
  EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](Point p) { return p.x == 60; }));
  EXPECT_TRUE(thin(std::vector<Point>{}, 0.5).empty());
  EXPECT_EQ(thin(std::vector<Point>{{1, 2}}, 0.5).size(), 1u);
  // Every corner of a zigzag matters.
  std::vector<Point> zigzag;
  // Without one inner corner, the line between its neighbours would pass 3 away from it, six times
  // the tolerance.
  for (int i = 0; i < 3000; ++i)
    zigzag.push_back({i * 1.0, (i % 2) * 3.0});
  EXPECT_EQ(thin(zigzag, 0.5).size(), zigzag.size());
}

struct EscapeCase {
  const char* text;
  const char* escaped;
};

// Bytes that are not valid UTF-8 become one U+FFFD each, so the three bytes of a surrogate give
// three. A well-formed character that XML forbids is replaced as a whole, so the three bytes of
// U+FFFE give one.
TEST(XmlEscape, MarkupCharactersAndBadBytes) {
  // Some literals are split because a hex escape takes in every hex digit that follows: without
  // the split, the b of "ber" would become part of the escape.
  const EscapeCase cases[] = {
      {"168 gr SMK", "168 gr SMK"},
      {"<&\"'>", "&lt;&amp;&quot;&#39;&gt;"},
      {"Tom's \"best\" <load> & co", "Tom&#39;s &quot;best&quot; &lt;load&gt; &amp; co"},
      {"&amp;", "&amp;amp;"},  // text, not markup: escaped again
      {"a\tb\nc", "a\tb\nc"},
      {"\xC3\x9C"
       "ber \xE2\x80\x94",
       "\xC3\x9C"
       "ber \xE2\x80\x94"},
      {"\x01"
       "x",
       "\xEF\xBF\xBD"
       "x"},                                                     // not allowed in XML 1.0
      {"\xFF", "\xEF\xBF\xBD"},                                  // not UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xE2\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                          // U+FFFE
  };
  for (const EscapeCase& c : cases)
    EXPECT_EQ(xml_escape(c.text), c.escaped) << c.text;
}

TEST(TextLength, CountsCharactersAndCutsOnThem) {
  EXPECT_EQ(text_length("h\xC3\xA9llo"), 5);
  EXPECT_EQ(text_length("\xE2\xA3\xBF\xE2\xA3\xBF"), 2);
  // The ellipsis counts towards the limit, so four characters are three letters and the ellipsis;
  // a text that just fits is left alone.
  EXPECT_EQ(truncate_text("abcdef", 4), "abc\xE2\x80\xA6");
  EXPECT_EQ(truncate_text("abcd", 4), "abcd");
  EXPECT_EQ(truncate_text("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xE2\x80\xA6");
  EXPECT_EQ(to_ascii("NONE \xE2\x80\x94 G1 \xC2\xB7 59 \xC2\xB0"
                     "F \xE2\x88\x92"
                     "1 \xC3\xBC"),
            "NONE - G1 . 59 deg F -1 ?");
}

// Each control character becomes one '?', so a text keeps its width; other text, UTF-8 or not,
// is left as it is.
TEST(TerminalText, ControlCharactersOneForOne) {
  // The text with a NUL inside is given its length, as the constructor from a plain literal would
  // stop at the NUL.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"load 7 .308 \"x\"", "load 7 .308 \"x\""},
      {"a\x1b]0;pwn\x07"
       "b",
       "a?]0;pwn?b"},
      {"x\x1b[2Jy", "x?[2Jy"},
      {std::string("n\0l", 3), "n?l"},
      {"tab\there\r\n", "tab?here??"},
      {"del\x7f", "del?"},
      {"csi \xC2\x9B"
       "31m",
       "csi ?31m"},  // U+009B, the 8-bit CSI
      {"stray \x9B"
       "31m",
       "stray ?31m"},  // the same as a lone byte
      {"caf\xC3\xA9 \xE2\x80\x94 \xC2\xA0", "caf\xC3\xA9 \xE2\x80\x94 \xC2\xA0"},
      {"latin \xE9t\xE9", "latin \xE9t\xE9"},  // not UTF-8, and no control either
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_text(c.text), c.shown) << c.text;
    // U+009B is two bytes but one character, so the width is compared in characters, not bytes.
    EXPECT_EQ(text_length(terminal_text(c.text)), text_length(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace kv::rangecard
