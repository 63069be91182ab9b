// The two searches of a drag table.
//
// The segment search of the drag lookup: pair i+1 is the first from position 2 on whose Mach
// number is above M, whatever the order of the table and its length, capped at the last
// segment; the last pair's Mach number and positions past the table are never compared. The
// lookup that starts from the segment of the call before gives the same value from any start.
//
// The search for the file: in each folder only a readable regular file counts; whatever else
// bears the name is passed over, and the next folder is searched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ballistics/drag_lookup.hpp"
#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "support/drag_table_files.hpp"

namespace kv {
namespace {

// Pairs (k, k*k) at positions 1..count, pair `position` (if any) replaced by `changed`. On
// segment i the CD is i*i + (M - i) * (2i + 1).
DragTable squares(int count, int position = 0, DragPair changed = {}) {
  std::vector<DragPair> pairs;
  for (int k = 1; k <= count; ++k)
    pairs.push_back(k == position ? changed : DragPair{double(k), double(k) * k});
  return DragTable::from_pairs(pairs);
}

// The plain search's value, and the same from every start segment (and some out of range).
void expect_lookup(const DragTable& table, double mach, double cd, const char* what) {
  EXPECT_EQ(table.drag_coefficient(mach), cd) << what << ", M " << mach;
  for (int start = -1; start <= table.count() + 1; ++start) {
    int segment = start;
    EXPECT_EQ(detail::drag_coefficient(table, mach, segment), cd)
        << what << ", M " << mach << " from " << start;
  }
}

TEST(DragSearch, OrderedTablesOfEveryLength) {
  struct Case {
    int count;
    double mach;
    double cd;
  };
  const Case cases[] = {
      {2, 0.5, -0.5},      // one segment: below it
      {2, 5, 13},          // and above it
      {9, 8.5, 72.5},      // last segment 8
      {9, 9.5, 89.5},      // above the table
      {10, 9.5, 90.5},     // last segment 9
      {10, 10, 100},       // M at the last Mach number
      {11, 9.5, 90.5},     // last segment 10, the first of the second eight
      {11, 10, 100},       // M at mach[10] takes segment 10
      {11, 10.5, 110.5},   // inside segment 10
      {18, 8.5, 72.5},     // the first above M is the 8th compared
      {18, 9.5, 90.5},     // inside segment 9
      {18, 17.5, 306.5},   // last segment 17
      {89, 88.5, 7832.5},  // inside the last segment, 88
      {89, 89, 7921},      // M at the last Mach number
      {89, 89.5, 8009.5},  // above the table, left-over mach[90] not looked at
      {90, -1, -5},        // below the table
      {90, 2, 4},          // at a Mach number: its own CD
      {90, 16.5, 272.5},   // the first above M is the 16th compared
      {90, 89.5, 8010.5},  // inside the last segment, 89
      {90, 95, 8995},      // above the table
      // Past the dialogue's 90 pairs: a table of any length.
      {91, 90.5, 8190.5},                         // inside the last segment, 90
      {200, 150.5, 22650.5},                      // inside segment 150
      {10000, 9999.5, 99990000.5},                // inside the last segment
      {10000, 1e6, 99980001 + 990001 * 19999.0},  // far above the table
  };
  for (const Case& c : cases)
    expect_lookup(squares(c.count), c.mach, c.cd, "ordered");
}

TEST(DragSearch, UnorderedTablesTakeTheFirstMachAboveM) {
  struct Case {
    const char* table;
    int count;
    int position;  // the one pair that differs from (k, k*k)
    double pair_mach;
    double pair_cd;
    double mach;
    double cd;
  };
  const Case cases[] = {
      // A spike at 5 ends every search below 50 there, and is passed over at 50 and above.
      {"spike", 14, 5, 50, 62, 3.5, 12.5},
      {"spike", 14, 5, 50, 62, 7, 19},  // segment (4, 16)-(50, 62)
      {"spike", 14, 5, 50, 62, 50, 1168},
      {"spike", 14, 5, 50, 62, 60, 1438},
      // A dip at 11 is passed over; the segment from it runs to (12, 144).
      {"dip", 14, 11, 0.5, 121, 0.75, 0.25},
      {"dip", 14, 11, 0.5, 121, 10.5, 141},
      {"dip", 14, 11, 0.5, 121, 11, 142},
      // A repeated Mach number: M equal to it takes the segment from the later pair.
      {"repeated Mach", 14, 11, 10, 200, 10, 200},
      // A dip in the last pair is never compared: M above mach[10] takes segment 10.
      {"dip at the end", 11, 11, 0.5, 81, 10.5, 101},
      // Past the blocks of eight of a long table: the spike is in the last few pairs, taken
      // one at a time, and in a block well inside it.
      {"late spike", 300, 297, 5000, 0, 296.5, 87616 + 0.5 * (-87616.0 / 4704)},
      {"late spike", 300, 297, 5000, 0, 299.5, 87616 + 3.5 * (-87616.0 / 4704)},
      {"late dip", 300, 297, 0.5, 0, 299.5, 89700.5},
      {"spike in a block", 300, 150, 5000, 0, 160.5, 22201 + 11.5 * (-22201.0 / 4851)},
  };
  for (const Case& c : cases) {
    expect_lookup(squares(c.count, c.position, {c.pair_mach, c.pair_cd}), c.mach, c.cd, c.table);
  }
}

// Where a segment's slope is beyond the double range the lookup stops there (error 6) and
// answers elsewhere, so the segment that a NaN or an infinite M takes shows: a NaN takes the
// first, as the linear search does, and M above the table the last.
TEST(DragSearch, NanAndInfiniteMachNumbersTakeTheEndSegments) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  struct Case {
    const char* table;
    std::vector<DragPair> pairs;
    double mach;
    std::optional<double> cd;  // empty: error 6
  };
  // Slope 2e310 in the first segment; slopes -1e300 then 2e310 in the second table.
  const std::vector<DragPair> steep_first = {{0, -1e300}, {1e-10, 1e300}, {1, 0}, {2, 0}};
  const std::vector<DragPair> steep_last = {{0, 0}, {1, -1e300}, {1 + 1e-10, 1e300}};
  const Case cases[] = {
      {"steep first", steep_first, nan, std::nullopt},
      {"steep first", steep_first, -inf, std::nullopt},
      {"steep first", steep_first, 1.5, 0},
      {"steep first", steep_first, inf, nan},  // 0 + inf * 0
      {"steep last", steep_last, nan, nan},
      {"steep last", steep_last, -inf, inf},  // 0 + -inf * -1e300
      {"steep last", steep_last, 0.5, -5e299},
      {"steep last", steep_last, 5, std::nullopt},
      {"steep last", steep_last, inf, std::nullopt},
  };
  for (const Case& c : cases) {
    const DragTable table = DragTable::from_pairs(c.pairs);
    ASSERT_TRUE(table.mach_increases_strictly()) << c.table;
    for (int start = -1; start <= table.count(); ++start) {
      int segment = start;
      const auto look_up = [&](bool plain) -> std::optional<double> {
        try {
          return plain ? table.drag_coefficient(c.mach)
                       : detail::drag_coefficient(table, c.mach, segment);
        } catch (const Error& stop) {
          EXPECT_EQ(stop.code, ErrorCode::overflow) << c.table << ", M " << c.mach;
          EXPECT_EQ(stop.place, Place::drag_segment) << c.table << ", M " << c.mach;
          return std::nullopt;
        }
      };
      for (const bool plain : {true, false}) {
        const std::optional<double> cd = look_up(plain);
        ASSERT_EQ(cd.has_value(), c.cd.has_value())
            << c.table << ", M " << c.mach << (plain ? "" : ", from segment ") << start;
        if (cd && std::isnan(*c.cd)) {
          EXPECT_TRUE(std::isnan(*cd)) << c.table << ", M " << c.mach;
        } else if (cd) {
          EXPECT_EQ(*cd, *c.cd) << c.table << ", M " << c.mach;
        }
      }
    }
  }
}

// Along a trajectory the Mach number falls step by step; every value of the search from the
// previous segment is the plain search's, bit for bit, on each shipped kind of table.
TEST(DragSearch, StartingFromThePreviousSegmentGivesTheSameBits) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> jump(-0.2, 0.05);
  const DragTable tables[] = {squares(90),
                              squares(2),
                              squares(14, 5, {50, 62}),
                              squares(14, 11, {10, 200}),
                              squares(500),
                              squares(500, 497, {2, 0})};
  for (const DragTable& table : tables) {
    int segment = 0;
    const double top = table.pairs().back().mach + 1;
    double mach = top;
    for (int i = 0; i < 20000; ++i) {
      mach += jump(random);
      if (mach < -1) mach = top;
      ASSERT_EQ(detail::drag_coefficient(table, mach, segment), table.drag_coefficient(mach))
          << mach;
    }
    int nan_segment = 5;
    // A NaN takes the first segment, as the plain search does, and gives a NaN.
    EXPECT_TRUE(std::isnan(detail::drag_coefficient(table, std::nan(""), nan_segment)));
    EXPECT_EQ(nan_segment, 0);
  }
}

namespace fs = std::filesystem;
using testing::ScratchTables;
using testing::THREE;

// Something that bears a drag file's name but is no file to read, made by `make` at `file`.
struct NotAFile {
  const char* name;
  std::function<void(const fs::path& file)> make;
  bool needs_permissions;  // root may read any file, so the case means nothing there
};

const NotAFile NOT_FILES[] = {
    {"Directory", [](const fs::path& f) { fs::create_directory(f); }, false},
    {"DanglingLink", [](const fs::path& f) { fs::create_symlink("missing.DAT", f); }, false},
    {"LinkToADirectory",
     [](const fs::path& f) {
       fs::create_directory(f.parent_path() / "folder");
       fs::create_symlink("folder", f);
     },
     false},
    {"LinkToItself", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }, false},
    {"Fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }, false},
    {"LinkToADevice", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, false},
    {"UnreadableFile",
     [](const fs::path& f) {
       std::ofstream(f, std::ios::binary) << THREE;
       fs::permissions(f, fs::perms::none);
     },
     true},
};

void PrintTo(const NotAFile& thing, std::ostream* out) {
  *out << thing.name;
}

class DragFileSkips : public ScratchTables, public ::testing::WithParamInterface<NotAFile> {
 protected:
  void SetUp() override {
    ScratchTables::SetUp();
    if (GetParam().needs_permissions && ::geteuid() == 0) GTEST_SKIP() << "root may read any file";
  }
  void make(const fs::path& file) const { GetParam().make(file); }
  std::vector<fs::path> search() const { return {".", extra, shipped}; }
};

TEST_P(DragFileSkips, TheSearchGoesOnToTheNextFolder) {
  make(work / "KvG1.DAT");
  write(shipped / "KvG1.DAT", THREE);
  EXPECT_EQ(find_drag_file("G1", search()), shipped / "KvG1.DAT");
  EXPECT_EQ(load_drag_table(find_drag_file("G1", search())).count(), 3);
}

// Under the exact name, with files in other letter case beside it: one of those is taken, the
// least in byte order of the ones that can be read.
TEST_P(DragFileSkips, AnotherLetterCaseInTheSameFolderIsTaken) {
  make(work / "KvG1.DAT");
  write(work / "kvg1.dat", THREE);
  make(work / "KVG2.DAT");  // before "Kvg2.DAT" in byte order
  write(work / "Kvg2.DAT", THREE);
  write(shipped / "KvG1.DAT", THREE);
  write(shipped / "KvG2.DAT", THREE);
  EXPECT_EQ(find_drag_file("G1", search()), "kvg1.dat");
  EXPECT_EQ(find_drag_file("G2", search()), "Kvg2.DAT");
}

// Nowhere a file to read: Error 53, naming each folder searched.
TEST_P(DragFileSkips, NoFileAnywhereIsFileNotFoundNamingEveryFolder) {
  for (const fs::path& dir : {work, extra, shipped})
    make(dir / "KvG1.DAT");
  std::optional<Error> stop;
  try {
    find_drag_file("G1", search());
  } catch (const Error& error) {
    stop = error;
  }
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code, ErrorCode::file_not_found);
  EXPECT_EQ(stop->place, Place::drag_file_open);
  EXPECT_NE(stop->detail.find("\"KvG1.DAT\": file not found in the working directory, \"" +
                              extra.string() + "\", \"" + shipped.string() + "\""),
            std::string::npos)
      << stop->detail;
}

INSTANTIATE_TEST_SUITE_P(NotFiles, DragFileSkips, ::testing::ValuesIn(NOT_FILES),
                         [](const ::testing::TestParamInfo<NotAFile>& info) {
                           return std::string(info.param.name);
                         });

class DragFileLinks : public ScratchTables {};

// A link is followed: one to a readable file counts, and is given as found.
TEST_F(DragFileLinks, ALinkToAReadableFileCounts) {
  write(work / "table.txt", THREE);
  fs::create_symlink("table.txt", work / "KvG1.DAT");
  write(shipped / "KvG1.DAT", THREE);
  EXPECT_EQ(find_drag_file("G1", {".", shipped}), "KvG1.DAT");
}

}  // namespace
}  // namespace kv
