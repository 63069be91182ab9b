#include "ballistics/sight_view.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace kv::detail {
namespace {

// A field shot with a twist: every part of the view is used.
TrajectoryInputs field_case() {
  TrajectoryInputs in = start_up_case();
  in.look_angle_deg = 20;
  in.cant_deg = 10;
  in.spin = {10, 0.308, 1.24, 175};
  return in;
}

// A view whose case is gone by the time it is used: the case lived in this function's frame.
[[gnu::noinline]] SightView view_of_a_gone_case() {
  const TrajectoryInputs in = field_case();
  return SightView(in);
}

// Writes over the stack where the gone case was.
[[gnu::noinline]] void overwrite_the_stack() {
  std::array<unsigned char, 4096> junk;
  std::memset(junk.data(), 0xff, junk.size());
  asm volatile("" : : "r"(junk.data()) : "memory");
}

bool same(const TrajectoryRow& a, const TrajectoryRow& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A view built from a temporary keeps what it needs: a view that held the case by reference
// would read a dead stack here (AddressSanitizer: stack-use-after-return or -scope).
TEST(SightView, ViewOfATemporaryCaseIsTheViewOfTheCase) {
  const SightView gone = view_of_a_gone_case();
  const SightView from_temporary{field_case()};
  overwrite_the_stack();
  const TrajectoryInputs in = field_case();
  const SightView live(in);
  FlightState s;
  s.range_yd_or_m = 300 * std::cos(20 * RADIANS_PER_DEGREE);
  s.y_ft = 320;
  s.z_ft = 0.5;
  s.t_s = 0.4;
  s.vx_fps = 2000;
  s.vy_fps = 700;
  for (const SightView* view : {&gone, &from_temporary}) {
    EXPECT_EQ(view->distance(s), live.distance(s));
    EXPECT_TRUE(same(view->row(s), live.row(s)));
    EXPECT_TRUE(same(view->muzzle_row(s), live.muzzle_row(s)));
    EXPECT_EQ(view->stability(), live.stability());
  }
  EXPECT_NE(live.row(s).spin_drift_in, 0);  // the twist is seen
}

}  // namespace
}  // namespace kv::detail
