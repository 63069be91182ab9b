#include "rangecard/compute.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kv::rangecard {
namespace {

// One table per file however its type is spelt, loaded once; what cannot be had is an error
// text for the usage message.
TEST(DragLibrary, EachFileOnceWhateverTheSpelling) {
  DragLibrary library({KV_SOURCE_DIR "/data"});
  const auto upper = library.get({false, "G7"});
  const auto lower = library.get({false, "g7"});
  const auto by_path = library.get({true, KV_SOURCE_DIR "/data/KvG7.DAT"});
  ASSERT_TRUE(std::holds_alternative<const DragTable*>(upper));
  EXPECT_EQ(std::get<const DragTable*>(upper), std::get<const DragTable*>(lower));
  EXPECT_EQ(std::get<const DragTable*>(upper), std::get<const DragTable*>(by_path));
  EXPECT_NE(std::get<const DragTable*>(upper),
            std::get<const DragTable*>(library.get({false, "G1"})));

  const auto missing = library.get({false, "G99"});
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("KvG99.DAT"), std::string::npos);

  const std::filesystem::path broken =
      std::filesystem::temp_directory_path() / ("rangecard_broken_" + std::to_string(getpid()));
  std::ofstream(broken) << "0.5,0.2\r\n0.7";  // ends inside a pair
  EXPECT_TRUE(std::holds_alternative<std::string>(library.get({true, broken.string()})));
  std::filesystem::remove(broken);
}

// The run's interrupt flag reaches the engine: a case whose flag is set is not computed to its
// end, and says so; without the flag it is the whole case.
TEST(ComputeCase, TheInterruptFlagStopsTheEngine) {
  DragLibrary library({KV_SOURCE_DIR "/data"});
  const auto table = library.get({false, "G1"});
  ASSERT_TRUE(std::holds_alternative<const DragTable*>(table));
  const ResolvedCase start_up;
  const std::atomic<bool> set{true};
  const std::atomic<bool> clear{false};
  const CaseReport whole =
      compute_case(1, start_up, *std::get<const DragTable*>(table), false, &clear);
  const CaseReport stopped =
      compute_case(1, start_up, *std::get<const DragTable*>(table), false, &set);
  EXPECT_FALSE(whole.result.stopped);
  EXPECT_EQ(whole.rows.size(), 11u);
  EXPECT_TRUE(stopped.result.stopped);
  EXPECT_FALSE(stopped.error);
  EXPECT_LT(stopped.rows.size(), whole.rows.size());
}

}  // namespace
}  // namespace kv::rangecard

namespace kv::rangecard {
namespace {

const DragTable& g7() {
  static DragLibrary library({KV_SOURCE_DIR "/data"});
  return *std::get<const DragTable*>(library.get({false, "G7"}));
}

CaseReport from_texts(std::initializer_list<std::pair<Key, const char*>> cells) {
  CaseTexts texts;
  for (const auto& [key, text] : cells)
    texts[key] = Cell{text, {}};
  auto resolved = resolve(texts);
  if (auto* error = std::get_if<UsageError>(&resolved)) {
    ADD_FAILURE() << error->option << ": " << error->reason;
    return {};
  }
  CaseReport report = compute_case(1, std::get<ResolvedCase>(resolved), g7(), false);
  if (report.error) ADD_FAILURE() << report.error->detail;
  return report;
}

std::vector<double> heights(const CaseReport& report) {
  std::vector<double> out;
  for (const TrajectoryRow& row : report.rows)
    out.push_back(row.height_in);
  return out;
}

// A zero day given as the shot's own conditions is the shot, to the bit; and one in another
// field finds the elevation that field's own case finds, worked out from its altitude as the
// air-density dialogue would.
TEST(ZeroDay, TheZerosFieldWorkedOutAsTheShotsIs) {
  const CaseReport shot = from_texts({{Key::altitude, "2000"}, {Key::humidity, "40"}});
  const CaseReport same = from_texts({{Key::altitude, "2000"},
                                      {Key::humidity, "40"},
                                      {Key::zero_altitude, "2000"},
                                      {Key::zero_humidity, "40"}});
  EXPECT_EQ(heights(same), heights(shot));
  EXPECT_EQ(same.result.elevation_moa, shot.result.elevation_moa);
  ASSERT_TRUE(same.shot.zero_day);
  EXPECT_EQ(same.shot.zero_day->worked.density_ratio, shot.record.physics.density_ratio);

  // Zeroed at 6000 ft in 20 F air: the elevation of a case shot there.
  const CaseReport there =
      from_texts({{Key::altitude, "6000"}, {Key::field_temperature, "20"}, {Key::humidity, "40"}});
  const CaseReport zeroed = from_texts({{Key::altitude, "2000"},
                                        {Key::humidity, "40"},
                                        {Key::zero_altitude, "6000"},
                                        {Key::zero_temperature, "20"}});
  EXPECT_EQ(zeroed.result.elevation_moa, there.result.elevation_moa);
  EXPECT_EQ(zeroed.shot.zero_day->worked.density_ratio, there.record.physics.density_ratio);
  EXPECT_EQ(zeroed.shot.zero_day->worked.temperature_f, there.record.physics.temperature_f);
  // The shot is in its own air: fired there at that elevation.
  EXPECT_EQ(zeroed.record.physics.density_ratio, shot.record.physics.density_ratio);
  EXPECT_NE(heights(zeroed), heights(shot));
}

// The zero's powder at its own temperature: 2800 + 1.5 x (30 - 59) = 2756.5 ft/s, while the
// shot's is at its air's 59 F.
TEST(ZeroDay, ThePowderOfTheZeroAtItsOwnTemperature) {
  const CaseReport report =
      from_texts({{Key::powder_sensitivity, "1.5"}, {Key::zero_powder_temperature, "30"}});
  ASSERT_TRUE(report.shot.zero_day);
  EXPECT_EQ(report.shot.zero_day->worked.muzzle_velocity_fps, 2756.5);
  EXPECT_EQ(report.record.physics.muzzle_velocity_fps, 2800);
  const CaseReport slower = from_texts({{Key::velocity, "2756.5"}});
  EXPECT_EQ(report.result.elevation_moa, slower.result.elevation_moa);
}

// With marks asked for (or the states a picture draws from) the marks come with the rows; the
// point-blank range and the danger space with their options; none of them otherwise.
TEST(ComputeCase, WhatTheWholeShotFindsComesWithItsOptions) {
  const CaseReport plain = from_texts({});
  EXPECT_FALSE(plain.marks);
  EXPECT_FALSE(plain.point_blank);
  EXPECT_FALSE(plain.danger);
  const CaseReport marked = from_texts({{Key::marks, ""}, {Key::to, "1500"}, {Key::bc, "0.2"}});
  ASSERT_TRUE(marked.marks);
  EXPECT_TRUE(marked.subsonic);
  EXPECT_EQ(heights(marked), heights(from_texts({{Key::to, "1500"}, {Key::bc, "0.2"}})));
  const CaseReport found =
      from_texts({{Key::point_blank, "6in"}, {Key::danger_space, "20in"}, {Key::at, "400"}});
  ASSERT_TRUE(found.point_blank);
  EXPECT_NEAR(found.point_blank->max_height_in, 3, 1e-6);
  ASSERT_TRUE(found.danger);
  EXPECT_LT(found.danger->near_yd_or_m, 400);
  EXPECT_GT(found.danger->far_yd_or_m, 400);
  ResolvedCase start_up;
  EXPECT_TRUE(compute_case(1, start_up, g7(), true).marks);
}

}  // namespace
}  // namespace kv::rangecard
