#include <gtest/gtest.h>

#include <regex>
#include <string>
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

}  // namespace
}  // namespace kv::rangecard
