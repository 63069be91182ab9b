// Several BCs as rangecard's options give them: steps from the highest speed down, points in
// any order, speeds as Mach numbers or velocities with units; faults name their character.

#include "rangecard/bc_bands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kovalt/units.hpp"
#include "rangecard/case_options.hpp"

namespace kv::rangecard {
namespace {

// Feet per second for Mach 1 in the same atmosphere the tests pass to parse_bc_bands, so an
// expected Mach number is the written velocity divided by this.
const double SOUND = standard_sound_speed_fps(StandardAtmosphere::army_standard_metro);

TEST(BcBandsText, StepsAndPointsWithTheirSpeeds) {
  struct Case {
    std::string text;
    BcForm form;
    std::vector<BcKnot> knots;
  };
  // A speed without a unit reads as feet per second: 2200 becomes 2200 / SOUND. In the steps form
  // a last BC without a speed gets Mach 0, the floor of the lowest band; "0.5>M2,0.4>M1" has none,
  // so no knot at 0 is added. Points stay in the order written, here 1.3, 2.3, 1.75.
  const Case cases[] = {
      {"0.351>2800fps, 0.340>2200, 0.320",
       BcForm::steps,
       {{2800 / SOUND, 0.351}, {2200 / SOUND, 0.340}, {0, 0.320}}},
      {"0.5>M2,0.4>M1", BcForm::steps, {{2, 0.5}, {1, 0.4}}},
      {" 0.3 > 800 m/s ,0.2", BcForm::steps, {{800 / METERS_PER_FOOT / SOUND, 0.3}, {0, 0.2}}},
      {"0.312@M1.30,0.323@m2.30, 0.308@M1.75",
       BcForm::points,
       {{1.3, 0.312}, {2.3, 0.323}, {1.75, 0.308}}},
      {"0.3@2000ft/s", BcForm::points, {{2000 / SOUND, 0.3}}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_bc_bands(c.text, c.form, StandardAtmosphere::army_standard_metro);
    // The message after << is evaluated only when the assertion fails, so std::get<BandFault> does
    // not throw on a good parse.
    ASSERT_TRUE(std::holds_alternative<BcBands>(parsed))
        << c.text << ": " << std::get<BandFault>(parsed).message();
    const BcBands& bands = std::get<BcBands>(parsed);
    // Fatal on a mismatch, because the loop below indexes the parsed knots by the expected count.
    ASSERT_EQ(bands.knots.size(), c.knots.size()) << c.text;
    for (std::size_t k = 0; k < c.knots.size(); ++k) {
      // Mach numbers come from divisions whose rounding may differ in the last bits, so a few ulps
      // are allowed; the BC must be exactly the double its text denotes.
      EXPECT_DOUBLE_EQ(bands.knots[k].mach, c.knots[k].mach) << c.text << ", " << k;
      EXPECT_EQ(bands.knots[k].bc, c.knots[k].bc) << c.text << ", " << k;
    }
  }
}

TEST(BcBandsText, FaultsNameTheCharacter) {
  struct Case {
    std::string text;
    BcForm form;
    std::string message;
  };
  // Characters count from 1 and point at the offending token, not at the start of its item: in the
  // first case "0.35>2800fps," takes 13 characters and "0.34>" five more, so 2900fps starts at 19.
  // A fault at the end of the text lies one past its last character, as 8 for the seven of
  // "0.3@M2,".
  const Case cases[] = {
      {"0.35>2800fps,0.34>2900fps,0.3", BcForm::steps,
       "character 19: found '2900fps' after '2800fps', expected a speed below '2800fps' (steps "
       "from the highest down)"},
      {"0.35,0.3", BcForm::steps,
       "character 5: found ',', expected '>' and a speed (2800fps, 850m/s, M2.1)"},
      {"0.3", BcForm::steps, "character 1: found '0.3', expected a BC>SPEED before a BC alone"},
      {"0.35>2800fps,,0.3", BcForm::steps, "character 14: found ',', expected a BC>SPEED"},
      {"x@M2", BcForm::points, "character 1: found 'x', expected a BC (a number above 0)"},
      {"0@M2", BcForm::points, "character 1: found '0', expected a BC above 0"},
      {"0.3@2800kmh", BcForm::points,
       "character 5: found '2800kmh', expected a speed (2800fps, 850m/s, M2.1)"},
      {"0.3@M0", BcForm::points, "character 5: found 'M0', expected a speed above 0"},
      {"0.3@M2,0.4@M2", BcForm::points,
       "character 12: found 'M2', expected a speed not given before"},
      {"0.3@M2,", BcForm::points, "character 8: found the end, expected a BC@SPEED"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_bc_bands(c.text, c.form, StandardAtmosphere::army_standard_metro);
    ASSERT_TRUE(std::holds_alternative<BandFault>(parsed)) << c.text;
    EXPECT_EQ(std::get<BandFault>(parsed).message(), c.message);
  }
}

// Builds the option texts as if given by a user, each with a default origin. Names must be ones
// key_named knows, since its result is dereferenced unchecked.
CaseTexts texts(std::vector<std::pair<std::string, std::string>> cells) {
  CaseTexts out;
  for (auto& [name, text] : cells)
    out[*key_named(name)] = Cell{text, {}};
  return out;
}

TEST(BcBandsOption, TheCaseBcIsTheTopBandsUnlessGiven) {
  // The top band is the one with the highest speed, M2.5, which is neither first nor last in the
  // text.
  const auto top = resolve(texts({{"bc-points", "0.30@M1,0.35@M2.5,0.32@M1.5"}}));
  ASSERT_TRUE(std::holds_alternative<ResolvedCase>(top));
  EXPECT_EQ(std::get<ResolvedCase>(top).record.physics.ballistic_coefficient_lb_in2, 0.35);
  // 0.25 matches neither band, so it can only come from the explicit bc; the bands are still kept
  // beside it.
  const auto given = resolve(texts({{"bc-steps", "0.3>M2,0.2"}, {"bc", "0.25"}}));
  ASSERT_TRUE(std::holds_alternative<ResolvedCase>(given));
  EXPECT_EQ(std::get<ResolvedCase>(given).record.physics.ballistic_coefficient_lb_in2, 0.25);
  EXPECT_EQ(std::get<ResolvedCase>(given).bc_bands->form, BcForm::steps);

  struct Case {
    std::vector<std::pair<std::string, std::string>> cells;
    std::string option;
    std::string reason;
  };
  // Of two options that exclude each other, the error is filed under one and its reason names the
  // other. A fault inside the band text becomes the reason, its character counted within that
  // option's value.
  const Case refused[] = {
      {{{"bc-steps", "0.3>M2,0.2"}, {"bc-points", "0.3@M2"}}, "bc-points", "given with --bc-steps"},
      {{{"drag", "G7"}, {"drag-curve", "c.csv"}}, "drag-curve", "given with --drag"},
      {{{"drag-file", "KvG7.DAT"}, {"drag-curve", "c.csv"}},
       "drag-curve",
       "given with --drag-file"},
      {{{"drag-curve", ""}}, "drag-curve", "empty value"},
      {{{"bc-points", "0.3@"}},
       "bc-points",
       "character 5: found '', expected a speed (2800fps, 850m/s, M2.1)"},
  };
  for (const Case& c : refused) {
    const auto r = resolve(texts(c.cells));
    ASSERT_TRUE(std::holds_alternative<UsageError>(r)) << c.option;
    EXPECT_EQ(std::get<UsageError>(r).option, c.option);
    EXPECT_EQ(std::get<UsageError>(r).reason, c.reason);
  }
}

TEST(BcBandsOption, ACaseCellReplacesTheOtherFormAndTheOtherDragSource) {
  const CaseTexts defaults = texts({{"bc-steps", "0.3>M2,0.2"}, {"drag", "G7"}});
  // Both pairs exclude each other within one case, as the refusals above show, so merge has to
  // clear the default's partner when a case sets the other one; otherwise resolve would refuse the
  // merged case.
  const CaseTexts merged =
      merge(defaults, texts({{"bc-points", "0.3@M2"}, {"drag-curve", "c.csv"}}));
  EXPECT_FALSE(merged[Key::bc_steps]);
  EXPECT_FALSE(merged[Key::drag]);
  EXPECT_EQ(merged[Key::bc_points]->text, "0.3@M2");
  EXPECT_EQ(merged[Key::drag_curve]->text, "c.csv");
}

}  // namespace
}  // namespace kv::rangecard
