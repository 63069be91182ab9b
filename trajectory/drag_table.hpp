#pragma once
// Drag tables: CD against Mach number, read from "Kv" + type + ".DAT", looked up by linear
// interpolation.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "console/line_input.hpp"
#include "trajectory/case_inputs.hpp"

namespace kv {

inline constexpr int DRAG_TABLE_CAPACITY = 90;
inline constexpr std::string_view DRAG_FILE_EXTENSION = ".DAT";
inline constexpr std::string_view DRAG_TYPE_LIST = "  (G1, G2, G5, G6, G7, G8, GI, GS, GL, RA4)";

struct DragTable {
  int count = 0;
  // Positions 1..count are used; position 0 is unused so that pair k is (mach[k], cd[k]).
  std::array<double, DRAG_TABLE_CAPACITY + 1> mach{};
  std::array<double, DRAG_TABLE_CAPACITY + 1> cd{};

  // CD at Mach number m, from the segment whose upper Mach number is the first above m; at or
  // above the last Mach number the last segment is extrapolated. Fewer than two pairs: error 9.
  double drag_coefficient(double m) const;
};

// Parses the bytes of a drag-table file into `table` (errors 62 and 9, 6 for a value beyond
// the double range). `name` is only for the error message.
void parse_drag_table(std::string_view bytes, DragTable& table, std::string_view name = {});

// Reads the named file and parses it. Missing: error 53; unreadable: 57 or 53 (see .cpp).
void load_drag_table(const std::filesystem::path& file, DragTable& table);

// The file for a drag type: "Kv" + type + ".DAT" in the working directory as typed, else a
// name differing only in letter case there, else the same in `shipped_dir`. A type holding
// "/" or a NUL names no file: error 53.
std::filesystem::path find_drag_file(std::string_view drag_type,
                                     const std::filesystem::path& shipped_dir);

// The folder of the standard tables that ship with the program, relative to the executable.
std::filesystem::path shipped_tables_dir();

// Prints the list and the question, asks drag_type, loads its table.
void select_drag_table(Console& console, CaseInputs& inputs, DragTable& table,
                       const std::filesystem::path& shipped_dir);

}  // namespace kv
