// The standard drag tables built into the engine: each is the shipped file as loaded, to the
// bit; each is named as its drag type, and found by that name in any ASCII letter case.

#include "kovalt/standard_drag_tables.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"

namespace kv {
namespace {

using namespace std::string_view_literals;

std::uint64_t bits(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

TEST(StandardDragTables, EachIsItsShippedFileToTheBit) {
  for (const DragFunction function : STANDARD_DRAG_FUNCTIONS) {
    const std::string file = drag_file_name(drag_function_name(function));
    const DragTable loaded = load_drag_table(std::filesystem::path(KV_SOURCE_DIR) / "data" / file);
    const DragTable& built_in = standard_drag_table(function);
    ASSERT_EQ(built_in.count(), loaded.count()) << file;
    ASSERT_EQ(built_in.pairs().size(), loaded.pairs().size()) << file;
    for (std::size_t k = 0; k < loaded.pairs().size(); ++k) {
      EXPECT_EQ(bits(built_in.pairs()[k].mach), bits(loaded.pairs()[k].mach))
          << file << ", pair " << k + 1;
      EXPECT_EQ(bits(built_in.pairs()[k].cd), bits(loaded.pairs()[k].cd))
          << file << ", pair " << k + 1;
    }
  }
}

TEST(StandardDragTables, NamesAreTheDragTypes) {
  struct Case {
    DragFunction function;
    std::string_view name;
    int pairs;  // as data/README.md lists them
  };
  const Case cases[] = {
      {DragFunction::G1, "G1", 79}, {DragFunction::G2, "G2", 85}, {DragFunction::G5, "G5", 76},
      {DragFunction::G6, "G6", 79}, {DragFunction::G7, "G7", 84}, {DragFunction::G8, "G8", 78},
      {DragFunction::GI, "GI", 81}, {DragFunction::GS, "GS", 81}, {DragFunction::RA4, "RA4", 87},
  };
  ASSERT_EQ(std::size(cases), STANDARD_DRAG_FUNCTIONS.size());
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    EXPECT_EQ(STANDARD_DRAG_FUNCTIONS[k], c.function) << c.name;
    EXPECT_EQ(drag_function_name(c.function), c.name);
    EXPECT_EQ(drag_function_named(c.name), c.function) << c.name;
    EXPECT_EQ(standard_drag_table(c.function).count(), c.pairs) << c.name;
  }
}

TEST(StandardDragTables, FoundByNameInAnyAsciiLetterCaseAndNothingElse) {
  struct Case {
    std::string_view name;
    std::optional<DragFunction> function;
  };
  const Case cases[] = {
      {"g1", DragFunction::G1},   {"gi", DragFunction::GI},
      {"gS", DragFunction::GS},   {"Ra4", DragFunction::RA4},
      {"rA4", DragFunction::RA4}, {"", std::nullopt},
      {"G", std::nullopt},        {"G3", std::nullopt},
      {"GL", std::nullopt},  // a drag type of the dialogue, but no table is shipped
      {"RA", std::nullopt},       {"RA44", std::nullopt},
      {" G1", std::nullopt},      {"G1 ", std::nullopt},
      {"G 1", std::nullopt},      {"G1\0"sv, std::nullopt},
      {"KvG1.DAT", std::nullopt}, {"G1.DAT", std::nullopt},
      {"G\xC9", std::nullopt},  // 'I' with the high bit set
      {"G\x11", std::nullopt},  // '1' less the bit that tells an ASCII letter's case
  };
  for (const Case& c : cases)
    EXPECT_EQ(drag_function_named(c.name), c.function) << c.name;
}

TEST(StandardDragTables, ANumberThatIsNoFunctionIsAnIllegalArgument) {
  const auto bad = static_cast<DragFunction>(STANDARD_DRAG_FUNCTIONS.size());
  for (const auto& call : {+[](DragFunction f) { (void)drag_function_name(f); },
                           +[](DragFunction f) { (void)standard_drag_table(f); }}) {
    try {
      call(bad);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.code, ErrorCode::illegal_argument);
    }
  }
}

// Threads that ask for every table at once get one table each (under ctest, each test is a
// process of its own, so this is the tables' first use).
TEST(StandardDragTables, ThreadsAtFirstUseShareOneTable) {
  constexpr int THREADS = 8;
  std::vector<std::vector<const DragTable*>> seen(THREADS);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&seen, t] {
        for (const DragFunction function : STANDARD_DRAG_FUNCTIONS)
          seen[t].push_back(&standard_drag_table(function));
      });
    }
  }
  std::set<const DragTable*> distinct(seen[0].begin(), seen[0].end());
  EXPECT_EQ(distinct.size(), STANDARD_DRAG_FUNCTIONS.size());
  for (int t = 1; t < THREADS; ++t)
    EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
}

}  // namespace
}  // namespace kv
