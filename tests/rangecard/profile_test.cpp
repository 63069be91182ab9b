/*
 * Checks the reading and writing of profiles, lists of `name = value` lines, through strings in
 * memory. read() gives either the entries or a fault with its line and reason, and entries()
 * reduces a good result to name and value pairs for comparing. The tests cover the accepted forms,
 * the refused ones, and the round trip in which the output of profile_text() goes back through
 * read_profile(). The rule that a name may occur once in a profile shapes the test data too.
 */
#include "rangecard/profile.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kv::rangecard {
namespace {

std::variant<std::vector<ProfileEntry>, ProfileFault> read(const std::string& text) {
  std::istringstream in(text);
  return read_profile(in);
}

// A fault is recorded as a test failure and gives an empty list, so the caller carries on to its
// own comparison. Line numbers are dropped here; a test that needs them calls read() itself.
std::vector<std::pair<std::string, std::string>> entries(const std::string& text) {
  const auto read_back = read(text);
  if (const auto* fault = std::get_if<ProfileFault>(&read_back)) {
    ADD_FAILURE() << "line " << fault->line << ": " << fault->reason;
    return {};
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const ProfileEntry& e : std::get<std::vector<ProfileEntry>>(read_back))
    out.emplace_back(e.name, e.value);
  return out;
}

// Comments, blank lines and sections group the lines; quotes come off; a name alone is a flag
// set; a dotted name is its last part.
TEST(Profile, EntriesAsCliElevenReadsThem) {
  // The last name is id2 because a second id would be refused as given twice, even under another
  // section.
  const std::string text =
      "# a rifle\n"
      "\n"
      "[rifle]\n"
      "sight-height = 1.7\n"
      "  zero=100   \n"
      "; another comment\n"
      "[[load]]\n"
      "velocity = \"2650 ft/s\"\n"
      "id = '308 \"match\"'\n"
      "meters\n"
      "today.cross-wind = 5  # mph\n"
      "id2 = \"a,b\"\n";
  EXPECT_EQ(entries(text),
            (std::vector<std::pair<std::string, std::string>>{{"sight-height", "1.7"},
                                                              {"zero", "100"},
                                                              {"velocity", "2650 ft/s"},
                                                              {"id", "308 \"match\""},
                                                              {"meters", "true"},
                                                              {"cross-wind", "5"},
                                                              {"id2", "a,b"}}));
  const auto lines = std::get<std::vector<ProfileEntry>>(read(text));
  EXPECT_EQ(lines[0].line, 4);
  EXPECT_EQ(lines[5].line, 11);
}

TEST(Profile, FaultsNameTheirLine) {
  struct Bad {
    const char* text;
    int line;
    const char* reason;
  };
  for (const Bad& bad : {
           Bad{"zero = 100\nvelocity = 2650 ft/s\n", 2,
               "'velocity' has several values (put a text with blanks or commas in quotes)"},
           Bad{"id = a, b\n", 1,
               "'id' has several values (put a text with blanks or commas in quotes)"},
           Bad{"\n\nid = [1, 2,\n 3]\nzero = 1\n", 3,
               "'id' has several values (put a text with blanks or commas in quotes)"},
           Bad{"zero = 100\n[x]\nzero = 200\n", 3, "'zero' given twice (first on line 1)"},
           Bad{"zero = 100\nab\n", 2, "not a `name = value` line"},
       }) {
    SCOPED_TRACE(bad.text);
    const auto result = read(bad.text);
    // Must come before the std::get calls, which throw if the variant holds entries instead.
    ASSERT_TRUE(std::holds_alternative<ProfileFault>(result));
    EXPECT_EQ(std::get<ProfileFault>(result).line, bad.line);
    EXPECT_EQ(std::get<ProfileFault>(result).reason, bad.reason);
  }
}

// What is written reads back as it was, whatever its blanks, commas and quotes.
TEST(Profile, WrittenProfilesReadBack) {
  // The values cover a blank, a comma, each kind of quote alone and both together, bytes outside
  // ASCII, a leading minus and an empty text.
  const std::vector<std::pair<std::string, std::string>> options = {
      {"drag", "G7"},           {"velocity", "2650 ft/s"},
      {"id", "308, \"match\""}, {"id", "it's \"x\""},
      {"meters", "true"},       {"click", "1/4moa"},
      {"id", "caf\xC3\xA9"},    {"id", ""},
      {"cross-wind", "-4 m/s"}, {"id", "'quoted'"},
  };
  // Each option gets a profile of its own, since id occurs several times and one shared profile
  // would be refused when read back.
  for (const auto& option : options) {
    SCOPED_TRACE(option.second);
    const auto text = profile_text({option});
    ASSERT_TRUE(std::holds_alternative<std::string>(text));
    EXPECT_EQ(entries(std::get<std::string>(text)),
              (std::vector<std::pair<std::string, std::string>>{option}));
  }
  // Pins the written form as well: quotes appear only around the value with a blank, and the
  // options keep their order.
  EXPECT_EQ(std::get<std::string>(profile_text({{"drag", "G7"}, {"velocity", "2650 ft/s"}})),
            "drag = G7\nvelocity = \"2650 ft/s\"\n");
  // A '#' starts a comment wherever it is, and a line end ends the line: such a value cannot
  // be written.
  for (const char* value : {"no #1", "two\nlines"}) {
    SCOPED_TRACE(value);
    const auto text = profile_text({{"drag", "G1"}, {"id", value}});
    ASSERT_TRUE(std::holds_alternative<Unwritable>(text));
    // The first option could be written, so this shows that one bad value refuses the whole
    // profile and that the result names the option at fault, not the first one.
    EXPECT_EQ(std::get<Unwritable>(text).name, "id");
  }
}

}  // namespace
}  // namespace kv::rangecard
