// A G7 range table through the Kovalt engine: 2800 ft/s, a ballistic coefficient of 0.4, a
// 10 mph cross wind, zeroed at 200 yards, to 1000 yards every 100. Prints the elevation found
// and one line per row, in the layout of Kovalt's table.
//
// Built with CMake (find_package(Kovalt CONFIG), see CMakeLists.txt) or with pkg-config:
//   c++ -o g7_table g7_table.cpp $(pkg-config --cflags --libs kovalt) \
//       -DKOVALT_TABLES_DIR="\"$(pkg-config --variable=tablesdir kovalt)\""
//
// usage: g7_table [TABLES_DIR]

#include <cstdio>
#include <filesystem>
#include <string>

#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/number_format.hpp"
#include "kovalt/trajectory.hpp"

namespace {

constexpr const char* ROW_LAYOUT =
    "###### #######.#     #####.#   #####.#  ###.###  #####.#  #####.# ####.#";

// Prints each row as it comes: a table of any length needs no buffer.
class RowPrinter : public kv::TrajectoryObserver {
 public:
  void final_run(double elevation) override {
    std::printf("elevation %s minutes\n", kv::format_number(elevation, 15).c_str());
  }
  void row(const kv::TrajectoryRow& r) override {
    kv::NumericFormat layout(ROW_LAYOUT);
    std::string line;
    for (double value : {r.range_yd_or_m, r.height_in, r.deflection_in, r.velocity_fps, r.time_s,
                         r.vx_fps, r.vy_fps, r.vz_fps})
      line += kv::format_next(layout, value);
    std::printf("%s\n", line.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path tables = argc > 1 ? argv[1] : KOVALT_TABLES_DIR;
  try {
    const kv::DragTable g7 = kv::load_drag_table(tables / kv::drag_file_name("G7"));
    kv::TrajectoryInputs inputs =
        kv::start_up_case();  // the start-up case: 2800 ft/s, BC 0.4, zeroed at 200 yards
    inputs.max_range_yd_or_m = 1000;
    inputs.print_interval_yd_or_m = 100;
    RowPrinter printer;
    const kv::TrajectoryResult result = kv::compute_trajectory(inputs, g7, printer);
    std::printf("%d rows, %d match trials\n", result.row_count, result.trial_count);
  } catch (const kv::Error& error) {
    std::fprintf(stderr, "g7_table: error %d at %d: %s\n", error.number(), error.place_number(),
                 error.what());
    return 1;
  }
  return 0;
}
