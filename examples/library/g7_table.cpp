// A G7 range table through the Kovalt engine: 2800 ft/s, a ballistic coefficient of 0.4, a
// 10 mph cross wind, zeroed at 200 yards, to 1000 yards every 100. Prints the elevation found
// and one line per row, in the layout of Kovalt's table. The G7 table is the one built into
// the engine: no file is read.
//
// Built with CMake (find_package(Kovalt CONFIG), see CMakeLists.txt) or with pkg-config:
//   c++ -o g7_table g7_table.cpp $(pkg-config --cflags --libs kovalt)

#include <cstdio>
#include <string>

#include "kovalt/error.hpp"
#include "kovalt/number_format.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/trajectory.hpp"

namespace {

constexpr const char* ROW_LAYOUT =
    "###### #######.#     #####.#   #####.#  ###.###  #####.#  #####.# ####.#";

// Prints each row as it comes: a table of any length needs no buffer.
class RowPrinter : public kv::TrajectoryObserver {
 public:
  void final_run(double elevation_moa) override {
    std::printf("elevation %s minutes\n", kv::format_number(elevation_moa, 15).c_str());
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

int main() {
  try {
    kv::TrajectoryInputs in;  // a level shot in still standard air, no zero
    in.unit = kv::RangeUnit::yards;
    in.muzzle_velocity_fps = 2800;
    in.ballistic_coefficient_lb_in2 = static_cast<double>(0.4f);  // Kovalt's start-up value
    in.sight_height_in = 1.5;
    in.cross_wind_mph = 10;
    in.match_range_yd_or_m = 200;  // zeroed here: the engine searches the elevation
    in.match_height_in = 0;
    in.max_range_yd_or_m = 1000;
    in.print_interval_yd_or_m = 100;
    RowPrinter printer;
    const kv::TrajectoryResult result =
        kv::compute_trajectory(in, kv::standard_drag_table(kv::DragFunction::G7), printer);
    std::printf("%d rows, %d match trials\n", result.row_count, result.trial_count);
  } catch (const kv::Error& error) {
    std::fprintf(stderr, "g7_table: error %d at %d: %s\n", error.number(), error.place_number(),
                 error.what());
    return 1;
  }
  return 0;
}
