/*
 * Checks the way from the bytes of a drag file to a CD value: parsing, the lookup on the parsed
 * pairs, the order in which folders are searched, and loading from disk. Most tests run a table of
 * cases, and `stop_of` turns a thrown Error into a value so that its code and place can be
 * compared like any result. Parsing and lookup work on strings in memory. The search and load
 * tests put files into the fixture's `work`, `extra` and `shipped` folders, and their relative
 * names resolve only while `work` is the current directory.
 */
#include "kovalt/drag_table.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovalt/error.hpp"
#include "support/drag_table_files.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace kv::testing;

// The Error that `f` ends with, or nothing when it returns.
template <class F>
std::optional<Error> stop_of(F&& f) {
  // Only an Error is caught. Any other exception leaves through here and fails the calling test,
  // so it can't pass for an expected stop.
  try {
    f();
  } catch (const Error& stop) {
    return stop;
  }
  return std::nullopt;
}

TEST(DragFileFormat, LayoutsTheRulesAllow) {
  struct Case {
    const char* layout;
    std::string bytes;
    Pairs pairs;
  };
  // Values are taken two at a time, so a line end separates them just as a comma does. In the
  // 255-character case the first value is 254 zeros and the "1", and the "2" left over becomes the
  // CD: (1, 2). The literals with \x01 and \x1A are split because a hex escape takes in every hex
  // digit after it; unsplit, "\x01" and "2" would be read as the one escape \x012.
  const Case cases[] = {
      {"three lines with CR LF", THREE, THREE_PAIRS},
      {"no last line end", "0,0.2\r\n1,0.4\r\n2,0.3", THREE_PAIRS},
      {"end-of-file mark after", THREE + "\x1A", THREE_PAIRS},
      {"bytes after the mark unread", "0,0.2\r\n1,0.4\r\n2,0.3\x1A,9\r\n\r\n", THREE_PAIRS},
      {"one line, single spaces", "0 0.2 1 0.4 2 0.3", THREE_PAIRS},
      {"one line, commas", "0,0.2,1,0.4,2,0.3\r\n", THREE_PAIRS},
      {"each pair over two lines", "0\r\n0.2\r\n1\r\n0.4\r\n2\r\n0.3\r\n", THREE_PAIRS},
      {"blanks around separators", "0 , 0.2 \r\n 1,0.4\t\r\n2 ,\t0.3\n\r\n", THREE_PAIRS},
      {"tabs, LFs inside values dropped", "0,0.\t2\r\n1\n,0.4\r\n\t2,0\n.3\r\n", THREE_PAIRS},
      {"CR alone separates", "0\r0.2\r1\r0.4\r2\r0.3", THREE_PAIRS},
      {"other control bytes stay",
       "1,\x01"
       "2\r\n",
       {{1, 0}}},
      {"255 characters end a value", std::string(254, '0') + "12\r\n", {{1, 2}}},
      {"90 pairs", numbered_pairs(90), numbered_pairs_expected(90)},
      {"empty file", "", {}},
      {"mark first",
       "\x1A"
       "0,0.2\r\n",
       {}},
  };
  for (const Case& c : cases) {
    expect_pairs(parse_drag_table(c.bytes, "KvT.DAT"), c.pairs, c.layout);
  }
}

TEST(DragFileFormat, FilesThatCannotBeReadToTheEndStop) {
  struct Case {
    const char* layout;
    std::string bytes;
    ErrorCode code;
    Place place;
  };
  // Apart from the last two cases, each file ends with a pair begun but not complete. With the
  // mark inside a pair, the 0.4 behind it is never read, so Mach number 1 has no CD. The 91 pairs
  // are one more than the 90 that the layouts above accept, and 1E400 is above the largest double,
  // about 1.8E308.
  const Case cases[] = {
      {"an empty line after", THREE + "\r\n", ErrorCode::past_end_of_file,
       Place::drag_file_past_end},
      {"a lone 3 after", THREE + "3\r\n", ErrorCode::past_end_of_file, Place::drag_file_past_end},
      {"a lone 3", "3", ErrorCode::past_end_of_file, Place::drag_file_past_end},
      {"spaces on a new line", THREE + "  ", ErrorCode::past_end_of_file,
       Place::drag_file_past_end},
      {"comma, then line end", "0,0.2,\r\n", ErrorCode::past_end_of_file,
       Place::drag_file_past_end},
      {"comma, then spaces", "0, ", ErrorCode::past_end_of_file, Place::drag_file_past_end},
      {"mark inside a pair",
       "0,0.2\r\n1,\x1A"
       "0.4\r\n",
       ErrorCode::past_end_of_file, Place::drag_file_past_end},
      {"91 pairs", numbered_pairs(91), ErrorCode::subscript, Place::drag_table_full},
      {"CD beyond the double range", "0,1E400\r\n", ErrorCode::overflow, Place::drag_value},
  };
  for (const Case& c : cases) {
    const auto stop = stop_of([&] { parse_drag_table(c.bytes, "KvT.DAT"); });
    // Must be an ASSERT: the lines below dereference `stop`, which is empty when the parse
    // returned.
    ASSERT_TRUE(stop) << c.layout;
    EXPECT_EQ(stop->code, c.code) << c.layout;
    EXPECT_EQ(stop->place, c.place) << c.layout;
    // The overflow report is the common one of all checked arithmetic.
    if (c.code != ErrorCode::overflow) {
      EXPECT_NE(stop->detail.find("\"KvT.DAT\""), std::string::npos) << stop->detail;
    }
  }
}

DragTable three_pair_table() {
  return parse_drag_table(THREE);
}

TEST(DragLookup, InterpolatesInsideAndExtrapolatesOutside) {
  const DragTable table = three_pair_table();
  struct Case {
    double mach;
    double cd;
  };
  // The pairs are (0, 0.2), (1, 0.4) and (2, 0.3). Inside, M 1.5 gives 0.4 + 0.5 * (0.3 - 0.4) =
  // 0.35. Below the table the first segment is extended: M -0.5 gives 0.2 - 0.5 * 0.2 = 0.1. Above
  // it the last one is: M 3 gives 0.4 + 2 * (-0.1) = 0.2. Such decimals have no exact binary form,
  // hence the comparison within a few units in the last place.
  const Case cases[] = {
      {0, 0.2}, {0.5, 0.3},  {1, 0.4}, {1.5, 0.35}, {-0.5, 0.1},  // inside and below
      {2, 0.3}, {2.5, 0.25}, {3, 0.2},                            // at and above the last
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(table.drag_coefficient(c.mach), c.cd) << c.mach;
}

TEST(DragLookup, AboveTheLastPairTheLastSegmentGoesOn) {
  // A longer table's pairs never leak into a shorter one built after it.
  const DragTable longer = parse_drag_table(THREE + "2.5,100\r\n");
  // The last segment is (2, 0.3)-(2.5, 100), so M 3 gives 199.7. The three-pair table must then
  // give 0.2 for the same M; a fourth pair left over from this table would show at once.
  EXPECT_DOUBLE_EQ(longer.drag_coefficient(3), 100 + 0.5 * (100 - 0.3) / 0.5);
  EXPECT_DOUBLE_EQ(three_pair_table().drag_coefficient(3), 0.2);
}

TEST(DragLookup, TablesWithoutAUsableSegmentStop) {
  struct Case {
    const char* file;
    ErrorCode code;
    Place place;
  };
  // No pair or one pair leaves no segment to choose, which stops at the lookup. Two pairs with the
  // same Mach number do form a segment, but its slope divides by 1 - 1 = 0.
  const Case cases[] = {
      {"", ErrorCode::subscript, Place::drag_lookup},
      {"1,0.2\r\n", ErrorCode::subscript, Place::drag_lookup},
      {"1,0.2\r\n1,0.4\r\n", ErrorCode::division_by_zero, Place::drag_segment},
  };
  for (const Case& c : cases) {
    // Parsed outside `stop_of` on purpose: such tables load without an error, and only the lookup
    // stops.
    const DragTable table = parse_drag_table(c.file);
    const auto stop = stop_of([&] { table.drag_coefficient(1.5); });
    ASSERT_TRUE(stop) << c.file;
    EXPECT_EQ(stop->code, c.code) << c.file;
    EXPECT_EQ(stop->place, c.place) << c.file;
  }
}

TEST(DragTablePairs, MachIncreasesStrictlyWhenEachIsAboveTheOneBefore) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<DragPair> pairs;
    bool increasing;
  };
  // Fewer than two pairs have nothing out of order, so they count as increasing. -0 equals +0 and
  // so is not above it, and every ordering comparison with a NaN is false, so a check written as
  // "stop when not above" is needed to reject it.
  const Case cases[] = {
      {"no pairs", {}, true},
      {"one pair", {{1, 0.2}}, true},
      {"increasing", {{0, 0.2}, {0.5, 0.1}, {3, 0.4}}, true},
      {"a repeated Mach number", {{0, 0.2}, {1, 0.1}, {1, 0.4}}, false},
      {"falling at the end", {{0, 0.2}, {1, 0.1}, {0.5, 0.4}}, false},
      {"falling at the start", {{1, 0.2}, {0, 0.1}, {2, 0.4}}, false},
      {"-0 after +0", {{0, 0.2}, {-0.0, 0.1}}, false},
      {"a NaN Mach number", {{0, 0.2}, {nan, 0.1}, {2, 0.4}}, false},
  };
  for (const Case& c : cases) {
    const DragTable table = DragTable::from_pairs(c.pairs);
    EXPECT_EQ(table.mach_increases_strictly(), c.increasing) << c.what;
    // The loop below indexes the view by the size of the input, so the sizes must agree first.
    ASSERT_EQ(table.pairs().size(), c.pairs.size()) << c.what;
    // The view is the pairs as given, to the bit (a NaN included).
    for (std::size_t k = 0; k < c.pairs.size(); ++k) {
      // Compared as bits because == would call a NaN different from itself and -0 the same as +0.
      // No CD in the cases is a NaN, so == does for those.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(table.pairs()[k].mach),
                std::bit_cast<std::uint64_t>(c.pairs[k].mach))
          << c.what << ", pair " << k + 1;
      EXPECT_EQ(table.pairs()[k].cd, c.pairs[k].cd) << c.what << ", pair " << k + 1;
    }
  }
}

TEST(ShippedTables, EachLoadsWithItsPublishedPairCount) {
  struct Case {
    const char* file;
    int pairs;
    double last_mach;
  };
  const Case cases[] = {
      {"KvG1.DAT", 79, 5}, {"KvG2.DAT", 85, 5}, {"KvG5.DAT", 76, 5},
      {"KvG6.DAT", 79, 5}, {"KvG7.DAT", 84, 5}, {"KvG8.DAT", 78, 5},
      {"KvGI.DAT", 81, 5}, {"KvGS.DAT", 81, 4}, {"KvRA4.DAT", 87, 4},
  };
  for (const Case& c : cases) {
    // The path goes straight to the loader, so no file of the same name in the working directory
    // can take the place of the one in the source tree.
    const DragTable table = load_drag_table(fs::path(KV_SOURCE_DIR) / "data" / c.file);
    const std::span<const DragPair> pairs = table.pairs();
    ASSERT_EQ(table.count(), c.pairs) << c.file;
    // front() and back() are undefined on an empty span, so a wrong size has to end the test here.
    ASSERT_EQ(pairs.size(), static_cast<std::size_t>(c.pairs)) << c.file;
    EXPECT_EQ(pairs.front().mach, 0) << c.file;
    EXPECT_EQ(pairs.back().mach, c.last_mach) << c.file;
    EXPECT_TRUE(table.mach_increases_strictly()) << c.file;
    // Repeats the order check pair by pair, independently of mach_increases_strictly, and names
    // the pair that breaks it.
    for (std::size_t k = 1; k < pairs.size(); ++k) {
      EXPECT_LT(pairs[k - 1].mach, pairs[k].mach) << c.file << ", pair " << k + 1;
    }
    for (std::size_t k = 0; k < pairs.size(); ++k)
      EXPECT_GT(pairs[k].cd, 0) << c.file << ", pair " << k + 1;
  }
}

class DragFileSearch : public ScratchTables {
 protected:
  // Files found through "." are expected as bare names such as "KvG7.DAT", those from the other
  // folders with their folder in front.
  std::vector<fs::path> search() const { return {".", extra, shipped}; }
};

TEST_F(DragFileSearch, WorkingDirectoryFirstInAnyCaseThenEachFolderInTurn) {
  // KvG7.DAT and Kvg7.DAT must be two files, as must kvg5.dat and KVG5.DAT, so the test needs a
  // file system that tells letter case apart.
  write(work / "KvG7.DAT", THREE);
  write(work / "Kvg7.DAT", THREE);
  write(work / "kvg1.dat", THREE);
  write(work / "kvg5.dat", THREE);
  write(work / "KVG5.DAT", THREE);
  write(shipped / "KvG1.DAT", THREE);
  write(shipped / "KvG2.DAT", THREE);
  write(shipped / "KvRA4.DAT", THREE);
  write(extra / "KvG2.DAT", THREE);
  write(extra / "KvG8.DAT", THREE);
  write(work / "kvG8.DAT", THREE);
  struct Case {
    const char* typed;
    fs::path found;
  };
  // The typed name goes between "Kv" and ".DAT" with its case kept, so "g7" has an exact match in
  // Kvg7.DAT. For "G5" no name is exact, and KVG5.DAT wins because 'V' (0x56) sorts before 'v'
  // (0x76).
  const Case cases[] = {
      {"G7", "KvG7.DAT"},              // exact name
      {"g7", "Kvg7.DAT"},              // exact name, over one in other letter case
      {"G1", "kvg1.dat"},              // any case here beats the exact shipped name
      {"G5", "KVG5.DAT"},              // several in other case: the first in byte order
      {"G2", extra / "KvG2.DAT"},      // a named folder before the shipped one
      {"G8", "kvG8.DAT"},              // the working directory before a named folder
      {"ra4", shipped / "KvRA4.DAT"},  // shipped, other letter case
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_drag_file(c.typed, search()), c.found) << c.typed;
}

TEST(DragSearchPath, WorkingDirectoryThenTheNamedFoldersThenTheShippedOne) {
  using Path = std::vector<fs::path>;
  // A null list and an empty one both add no folder. Empty pieces between or after colons are
  // dropped, a relative piece stays relative, and an empty shipped folder is left out.
  EXPECT_EQ(drag_search_path(nullptr, "/s"), (Path{".", "/s"}));
  EXPECT_EQ(drag_search_path("", "/s"), (Path{".", "/s"}));
  EXPECT_EQ(drag_search_path("/a::b/c:", "/s"), (Path{".", "/a", "b/c", "/s"}));
  EXPECT_EQ(drag_search_path("/a", ""), (Path{".", "/a"}));
}

TEST_F(DragFileSearch, NamesThatGiveNoDragTableStopWithFileNotFound) {
  struct Case {
    std::string typed;
    std::string in_detail;
  };
  // The length 4 is needed to keep the NUL and the "x"; built from the bare literal, the string
  // would end at "G1".
  const Case cases[] = {
      {"../G1", "names no file"},
      {std::string("G1\0x", 4), "names no file"},
      {"G9", "\"KvG9.DAT\": file not found in the working directory, \"" + extra.string() +
                 "\", \"" + shipped.string() + "\""},
  };
  // Makes a G1 table available, so a typed name cut off at its NUL would load and the case would
  // fail.
  write(shipped / "KvG1.DAT", THREE);
  for (const Case& c : cases) {
    const auto stop = stop_of([&] { load_drag_table(find_drag_file(c.typed, search())); });
    ASSERT_TRUE(stop) << c.typed;
    EXPECT_EQ(stop->code, ErrorCode::file_not_found) << c.typed;
    EXPECT_EQ(stop->place, Place::drag_file_open) << c.typed;
    EXPECT_NE(stop->detail.find(c.in_detail), std::string::npos) << stop->detail;
  }
}

// A path given to load (the search never gives these) that is no file to read stops there.
TEST_F(DragFileSearch, LoadingWhatIsNoRegularFileStopsWithItsCause) {
  fs::create_directory(work / "KvGD.DAT");
  // The target is relative to the link's own folder, so the link points to itself and can't be
  // resolved.
  fs::create_symlink("KvLP.DAT", work / "KvLP.DAT");
  // Neither comes to an end: a FIFO without a writer, a device that never runs dry.
  ASSERT_EQ(::mkfifo((work / "KvFI.DAT").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", work / "KvZ.DAT");
  struct Case {
    const char* file;
    const char* in_detail;
  };
  // The first two causes are the system's texts for EISDIR and ELOOP as glibc words them. KvNO.DAT
  // is never created.
  const Case cases[] = {
      {"KvGD.DAT", "\"KvGD.DAT\": Is a directory"},
      {"KvLP.DAT", "\"KvLP.DAT\": Too many levels of symbolic links"},
      {"KvFI.DAT", "\"KvFI.DAT\": not a regular file"},
      {"KvZ.DAT", "\"KvZ.DAT\": not a regular file"},
      {"KvNO.DAT", "\"KvNO.DAT\": file not found"},
  };
  for (const Case& c : cases) {
    // Opening a FIFO for reading normally waits for a writer, so a loader that opened or read
    // before checking the kind of file could hang here instead of failing.
    const auto stop = stop_of([&] { load_drag_table(c.file); });
    ASSERT_TRUE(stop) << c.file;
    EXPECT_EQ(stop->code, ErrorCode::file_not_found) << c.file;
    EXPECT_EQ(stop->place, Place::drag_file_open) << c.file;
    EXPECT_NE(stop->detail.find(c.in_detail), std::string::npos) << stop->detail;
  }
}

TEST_F(DragFileSearch, ReadFailureAfterOpeningIsADeviceError) {
  // The process's own memory opens as a file, and reading its unmapped first page fails.
  const fs::path memory = "/proc/self/mem";
  if (::access(memory.c_str(), R_OK) != 0) GTEST_SKIP() << "no readable " << memory;
  // The kernel reports this path as a regular file, so it gets past the check that turns away
  // FIFOs and devices, and the failure comes from the read. That is why code and place differ from
  // those of a file that can't be opened.
  const auto stop = stop_of([&] { load_drag_table(memory); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code, ErrorCode::device_io);
  EXPECT_EQ(stop->place, Place::drag_file_read);
}

}  // namespace
}  // namespace kv
