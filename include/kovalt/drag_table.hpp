#pragma once
// Drag tables: the drag coefficient CD against the Mach number, read from a drag-table file (or
// given as pairs), looked up by linear interpolation between neighbouring pairs.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The pairs a drag-table file may hold: the dialogue's rule, kept by the file reader. A table
// built otherwise (from pairs, a drag curve) has any length.
inline constexpr int DRAG_TABLE_CAPACITY = 90;
inline constexpr std::string_view DRAG_FILE_EXTENSION = ".DAT";

struct DragPair {
  double mach;
  double cd;
};

namespace detail {
struct DragLookup;
}

// (Mach, CD) pairs in the order given, any number of them. The table is not tested when it is
// built: the lookup needs at least two pairs, and where the Mach numbers do not increase
// strictly it still answers as a linear search from the first pair would.
class DragTable {
 public:
  // The empty table (no pairs).
  DragTable() = default;
  // The pairs in order.
  static DragTable from_pairs(std::span<const DragPair> pairs);

  int count() const { return count_; }
  // The pairs in the order given, count() of them.
  std::span<const DragPair> pairs() const { return pairs_; }
  // Whether every Mach number is above the one before it (true for fewer than two pairs).
  bool mach_increases_strictly() const { return increasing_; }

  // CD at Mach number m, from the segment whose upper pair is the first from the second pair on
  // with a Mach number above m; at or above the last Mach number the last segment is
  // extrapolated, below the first the first one. Throws Error 9 (place 215) for fewer than two
  // pairs, 11 (216) for a segment whose two Mach numbers are equal, 6 (216) for a slope beyond
  // the double range.
  double drag_coefficient(double m) const;

  // Appends a pair. A table past INT_MAX pairs is Error 9 at place 213.
  void add(double mach, double cd);

 private:
  // The integrator's lookup, which starts from the segment of the call before.
  friend struct detail::DragLookup;

  int segment_of(double m) const;
  [[noreturn]] void fail_lookup(int segment) const;

  int count_ = 0;
  bool increasing_ = true;
  // Segment i runs from pairs_[i] to pairs_[i+1].
  std::vector<DragPair> pairs_;
  // slope_[i]: the slope of segment i, worked out when its upper pair is added. Not finite where
  // the lookup must fail there.
  std::vector<double> slope_;
};

// Reads a drag-table file's bytes into a table. Values are taken apart as the file format says
// (one value up to a comma, space, carriage return or end-of-file mark 26; tabs and line feeds
// dropped; at most 255 characters) and converted by parse_number. Throws Error 62 (place 212)
// when the file ends inside a pair or holds more after the last pair than one separator, 9
// (213) for a 91st pair, 6 (214) for a value beyond the double range. `source` names the file
// in messages.
DragTable parse_drag_table(std::string_view bytes, std::string_view source = {});

// The same from an open file descriptor, read as a stream: memory stays bounded whatever the
// file's size, and reading stops at the end-of-file mark. A read error is Error 57 (211).
DragTable read_drag_table(int fd, std::string_view source);

// Opens and reads the file at `path`. Anything but a readable regular file is Error 53 (210)
// with the cause in the message; errors of reading as read_drag_table.
DragTable load_drag_table(const std::filesystem::path& path);

// The file name of a drag type: "Kv" + type + ".DAT", the type exactly as given.
std::string drag_file_name(std::string_view drag_type);

// The folders searched for drag-table files, in order: the working directory, then each
// folder of `table_dirs` (colon-separated as PATH is, empty entries skipped; typically the
// value of KOVALT_TABLES, or null), then `shipped_dir` when not empty.
std::vector<std::filesystem::path> drag_search_path(const char* table_dirs,
                                                    const std::filesystem::path& shipped_dir);

// The file of a drag type, looked for in each folder of `search` in turn: the exact name, else
// a name that differs from it only in ASCII letter case. Only a readable regular file (or a link
// to one) counts: a directory, a dangling link, a FIFO, a device or a file without read
// permission of that name is passed over, and the search goes on, as a PATH lookup does. A file
// found in the working directory ("." first in `search`) is given by its bare name. Not found,
// or a type holding "/" or a NUL (which names no file): Error 53 (210), the message naming the
// file and every folder searched.
std::filesystem::path find_drag_file(std::string_view drag_type,
                                     const std::vector<std::filesystem::path>& search);

// The folder of the standard tables shipped with the programs: share/kovalt beside the bin
// folder of the running executable (in the build tree and in an install alike); empty when
// the executable's path is unknown.
std::filesystem::path shipped_tables_dir();

}  // namespace kv
