#pragma once
// Small drag-table files and what they load as, for the tests of reading and of asking.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kovalt/drag_table.hpp"

namespace kv::testing {

using Pairs = std::vector<std::pair<double, double>>;

// The small table used throughout: three lines, each ended by CR LF.
inline const std::string THREE = "0,0.2\r\n1,0.4\r\n2,0.3\r\n";
inline const Pairs THREE_PAIRS = {{0, 0.2}, {1, 0.4}, {2, 0.3}};

// n pairs (k, k + 0.5) for k = 1..n, one per line.
inline std::string numbered_pairs(int n) {
  std::string text;
  for (int k = 1; k <= n; ++k)
    text += std::to_string(k) + "," + std::to_string(k) + ".5\r\n";
  return text;
}

inline Pairs numbered_pairs_expected(int n) {
  Pairs pairs;
  for (int k = 1; k <= n; ++k)
    pairs.emplace_back(k, k + 0.5);
  return pairs;
}

inline void expect_pairs(const DragTable& table, const Pairs& expected, const std::string& label) {
  ASSERT_EQ(table.count(), static_cast<int>(expected.size())) << label;
  ASSERT_EQ(table.pairs().size(), expected.size()) << label;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const auto& [mach, cd] = expected[k];
    EXPECT_DOUBLE_EQ(table.pairs()[k].mach, mach) << label << ", pair " << k + 1;
    EXPECT_DOUBLE_EQ(table.pairs()[k].cd, cd) << label << ", pair " << k + 1;
  }
}

// A scratch tree for the file search: `work` is the working directory during the test, `extra`
// a folder named by KOVALT_TABLES, `shipped` stands for the folder of the standard tables.
class ScratchTables : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kv-drag-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    work = root / "work";
    extra = root / "extra";
    shipped = root / "shipped";
    for (const fs::path& dir : {work, extra, shipped})
      fs::create_directories(dir);
    previous = fs::current_path();
    fs::current_path(work);
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(root);
  }
  static void write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  std::filesystem::path root, work, extra, shipped, previous;
};

}  // namespace kv::testing
