#include "rangecard/compute.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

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
