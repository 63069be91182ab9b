#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "rangecard/computed_case.hpp"
#include "rangecard/pictures.hpp"

namespace kv::rangecard {
namespace {

using testing::computed_case;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The text of each cell of each row of the table bodies.
std::vector<std::vector<std::string>> body_rows(const std::string& html) {
  std::vector<std::vector<std::string>> rows;
  static const std::regex row(R"(<tr(?: class="zero")?>(.*?)</tr>)");
  static const std::regex cell(R"(<td[^>]*>([^<]*)</td>)");
  for (std::size_t at = html.find("<tbody>"); at != std::string::npos;
       at = html.find("<tbody>", at + 1)) {
    const std::string body = html.substr(at, html.find("</tbody>", at) - at);
    for (std::sregex_iterator r(body.begin(), body.end(), row), end; r != end; ++r) {
      const std::string cells = (*r)[1];
      std::vector<std::string> texts;
      for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c) {
        texts.push_back((*c)[1]);
      }
      rows.push_back(texts);
    }
  }
  return rows;
}

const std::string MINUS = "\xE2\x88\x92";

TEST(HtmlCard, EveryRowWithTheShooterColumns) {
  CaseReport load = computed_case(start_up_case());
  load.weight_gr = 168;
  const std::string html = html_card(std::span(&load, 1), {});
  const auto rows = body_rows(html);
  ASSERT_EQ(rows.size(), load.rows.size());
  // range | height in, MOA, mil | deflection in, MOA, mil | velocity | time | energy
  EXPECT_EQ(rows.front(), (std::vector<std::string>{"0", MINUS + "1.50", "", "", "0.00", "", "",
                                                    "2800", "0.000", "2924"}));
  const std::vector<std::string>& last = rows.back();
  ASSERT_EQ(last.size(), 10u);
  EXPECT_EQ(last[0], "500");
  EXPECT_EQ(last[1], MINUS + "48.58");
  // atan(-48.58 in / 18000 in) in true minutes and in milliradians.
  EXPECT_EQ(last[2], MINUS + "9.28");
  EXPECT_EQ(last[3], MINUS + "2.70");
  EXPECT_EQ(last[4], "24.27");
  EXPECT_EQ(last[7], "1776");
  EXPECT_EQ(last[8], "0.674");
  for (const char* header : {">height<", ">deflection<", ">MOA<", ">mil<", ">energy<"}) {
    EXPECT_NE(html.find(header), std::string::npos) << header;
  }
  // The zero row stands out.
  EXPECT_EQ(count(html, "<tr class=\"zero\"><td>200</td>"), 1);
}

TEST(HtmlCard, EnergyOnlyWithAWeight) {
  const CaseReport load = computed_case(start_up_case());
  const std::string html = html_card(std::span(&load, 1), {});
  EXPECT_EQ(html.find(">energy<"), std::string::npos);
  for (const auto& row : body_rows(html))
    EXPECT_EQ(row.size(), 9u);
}

TEST(HtmlCard, OnePagePerCaseWithNameCaptionAndChart) {
  std::vector<CaseReport> loads = {computed_case(start_up_case(), "<b>\"Tom's\" & co</b>", "G1", 1),
                                   computed_case(start_up_case(), "second", "G7", 2)};
  const std::string html = html_card(loads, {});
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
  EXPECT_EQ(count(html, "<section class=\"card\""), 2);
  EXPECT_EQ(count(html, "<caption>"), 2);
  EXPECT_EQ(count(html, "<svg "), 2);
  EXPECT_EQ(count(html, "<title id=\"case-1-title\">"), 1);
  EXPECT_EQ(count(html, "<desc id=\"case-2-desc\">"), 1);
  EXPECT_NE(
      html.find("<h1 id=\"case-1-name\">&lt;b&gt;&quot;Tom&#39;s&quot; &amp; co&lt;/b&gt;</h1>"),
      std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("break-before:page"), std::string::npos);
  for (const char* outside : {"<script", "src=", "href", "url(", "@import", "<link"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(count(html, "http"), 2);  // the SVG namespace of each chart
}

TEST(HtmlCard, FailedCaseSaysWhyWithoutATable) {
  std::vector<CaseReport> loads = {computed_case(start_up_case(), "good", "G1", 1),
                                   computed_case(start_up_case(), "bad", "G1", 2)};
  loads[1].rows.clear();
  loads[1].states.clear();
  loads[1].error = Error(ErrorCode::division_by_zero, Place::slopes, "");
  const std::string html = html_card(loads, {});
  EXPECT_EQ(count(html, "<table>"), 1);
  EXPECT_EQ(count(html, "role=\"alert\""), 1);
  EXPECT_EQ(count(html, "<h1 "), 2);
}

// A printed table repeats its head on every page; the load's name is in it, in the caption's
// place, so that every page of a long card names its load.
TEST(HtmlCard, TheLoadNamedInTheHeadOfEveryPage) {
  TrajectoryInputs in = start_up_case();
  in.max_range_yd_or_m = 1500;
  in.print_interval_yd_or_m = 25;
  const CaseReport load = computed_case(in, "308 long", "G1");
  const std::string html = html_card(std::span(&load, 1), {});
  const std::string name =
      "Range card for 308 long: G1, 2800 ft/s, zeroed at 200 yards; heights above and "
      "deflections from the line of sight";
  EXPECT_NE(html.find("<caption>" + name +
                      "</caption>\n<thead>\n<tr class=\"again\"><th "
                      "colspan=\"9\" scope=\"colgroup\">" +
                      name + "</th></tr>"),
            std::string::npos);
  // Hidden on the screen, where the caption says it; in print the other way round.
  const std::string print = html.substr(html.find("@media print"));
  EXPECT_NE(html.find("thead tr.again{display:none}"), std::string::npos);
  EXPECT_NE(print.find("caption{display:none}"), std::string::npos);
  EXPECT_NE(print.find("thead tr.again{display:table-row}"), std::string::npos);
}

OutputUnits clicks_of(const char* click) {
  OutputUnits units;
  units.click = std::get<Click>(parse_click(click));
  units.chosen = true;
  return units;
}

// With a click the table gains the come-up to dial (minus the height, in the click's unit) and
// its clicks.
TEST(HtmlCard, ComeUpsAndClicksWithAClick) {
  const CaseReport load = computed_case(start_up_case());
  const std::string html = html_card(std::span(&load, 1), {}, clicks_of("1/4moa"));
  const auto rows = body_rows(html);
  ASSERT_EQ(rows.size(), load.rows.size());
  // range | height in, MOA, mil | deflection in, MOA, mil | come-up MOA, clicks | velocity | time
  ASSERT_EQ(rows.back().size(), 11u);
  EXPECT_EQ(rows.back()[2], MINUS + "9.28");
  EXPECT_EQ(rows.back()[7], "9.28");
  EXPECT_EQ(rows.back()[8], "37");     // 9.278 / 0.25 = 37.1
  EXPECT_EQ(rows[2][8], MINUS + "7");  // 1.80 MOA high at 100 yards: 7 clicks down
  EXPECT_EQ(rows.front()[7], "");
  EXPECT_NE(html.find(">come-up</th>"), std::string::npos);
  EXPECT_NE(html.find("<dt>click</dt><dd>1/4 MOA</dd>"), std::string::npos);
}

// The metric example of the shooter who asked for it: not one imperial unit on the card.
TEST(HtmlCard, MetricCardWhollyMetric) {
  TrajectoryInputs in = start_up_case();
  in.unit = RangeUnit::meters;
  in.muzzle_velocity_fps = 792 / 0.3048;
  in.sight_height_in = 4 / 2.54;
  in.cross_wind_mph = 4 / 0.44704;
  CaseReport load = computed_case(in);
  load.weight_gr = 11.34 / 0.06479891;
  OutputUnits metric = std::get<OutputUnits>(output_units({std::string("metric")}));
  const std::string html = html_card(std::span(&load, 1), {}, metric);
  for (const char* imperial : {"ft/s", "inches", "(in)", ">in<", " in<", " in,", "mph", "yard",
                               ">yd<", " gr<", "ft\xC2\xB7lb",
                               "\xC2\xB0"
                               "F"}) {
    EXPECT_EQ(html.find(imperial), std::string::npos) << imperial;
  }
  for (const char* shown : {"792 m/s", "4 cm", "4 m/s", "11.3 g",
                            "15 \xC2\xB0"
                            "C",
                            ">J<", ">cm<", ">m/s<", ">m<"}) {
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  }
}

TEST(CardSize, NamedSizesAndWholeDimensions) {
  struct Case {
    const char* text;
    double width_mm, height_mm;
  };
  for (const Case& c :
       {Case{"3x5in", 76.2, 127}, Case{"5x3in", 127, 76.2}, Case{"4x6in", 101.6, 152.4},
        Case{"A6", 105, 148}, Case{"a7", 74, 105}, Case{"scope-cap", 50.8, 38.1},
        Case{"90x55mm", 90, 55}, Case{"9x5.5cm", 90, 55}, Case{"8.5x11in", 215.9, 279.4},
        Case{"1.5x1in", 38.1, 25.4}}) {
    SCOPED_TRACE(c.text);
    const auto size = parse_card_size(c.text);
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->width_mm, c.width_mm, 1e-9);
    EXPECT_NEAR(size->height_mm, c.height_mm, 1e-9);
  }
  for (const char* bad : {"", "3x5", "3x5ft", "x5in", "3xin", "1x1in", "9x12in", "-3x5in",
                          "3x5x7in", "a4", "3,5x5in", "1e1x5in"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_card_size(bad));
  }
}

// A dope card is one page of its own size: the come-ups in figures as large as fit, at least 6
// points; rows that cannot be read on the card are refused.
TEST(DopeCard, FiguresAsLargeAsFitAndNoSmallerThanSixPoints) {
  static const std::regex figures(R"(<div class="blocks" style="font-size:([0-9.]+)mm">)");
  TrajectoryInputs in = start_up_case();
  in.max_range_yd_or_m = 1000;
  in.print_interval_yd_or_m = 100;
  const CaseReport load = computed_case(in, "308", "G1");
  double previous = 0;
  for (const char* name : {"scope-cap", "a7", "3x5in", "4x6in"}) {
    SCOPED_TRACE(name);
    const std::string card = dope_card_of(load, *parse_card_size(name), clicks_of("1/4moa"));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(card, match, figures));
    const double mm = std::stod(match[1]);
    EXPECT_GE(mm, 2.1);       // 6 pt
    EXPECT_GE(mm, previous);  // a larger card, figures as large or larger
    previous = mm;
    // Ten rows past the muzzle, none left out.
    EXPECT_EQ(count(card, "<tr>") + count(card, "<tr class=\"zero\">"),
              10 + count(card, "<table>"));
    EXPECT_EQ(card.find("<svg"), std::string::npos);
    const std::string page = dope_page({card}, "308", *parse_card_size(name));
    EXPECT_NE(page.find("@page{size:"), std::string::npos);
  }
  in.print_interval_yd_or_m = 5;  // 200 rows
  const CaseReport many = computed_case(in, "308", "G1");
  EXPECT_THROW(dope_card_of(many, *parse_card_size("scope-cap"), {}), Error);
  EXPECT_NO_THROW(dope_card_of(computed_case(start_up_case()), *parse_card_size("scope-cap"), {}));
}

}  // namespace
}  // namespace kv::rangecard
