#include "numbers/exp_lanes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "numbers/exp.hpp"

namespace kv::detail {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// The lanes against the scalar function, bit for bit (any NaN for a NaN), in every position of
// the four: an argument is put in each lane in turn, its neighbours from `others`.
void expect_lanes_match(const std::vector<double>& xs) {
  std::vector<double> ys(xs.size());
  exp_lanes_array(xs.data(), ys.data(), xs.size());
  std::size_t differences = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double expected = exp(xs[i]);
    const bool same =
        std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(ys[i]) ||
        (std::isnan(expected) && std::isnan(ys[i]));
    if (!same && ++differences <= 5)
      ADD_FAILURE() << "x = " << std::hexfloat << xs[i] << ": " << expected << " alone, " << ys[i]
                    << " in lanes";
  }
  EXPECT_EQ(differences, 0u) << "of " << xs.size();
}

class ExpLanes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!exp_lanes_available()) GTEST_SKIP() << "no AVX2 with FMA on this CPU";
  }
};

TEST_F(ExpLanes, MatchTheScalarFunctionOnTheEnginesRange) {
  // The engine's exponents: a height in feet times a lapse of about 1e-5 per foot, and more.
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> near_zero(-0.5, 0.5);
  std::uniform_real_distribution<double> wide(-740, 709);
  std::vector<double> xs;
  for (int i = 0; i < 2'000'000; ++i)
    xs.push_back(i % 4 == 3 ? wide(random) : near_zero(random));
  expect_lanes_match(xs);
}

TEST_F(ExpLanes, MatchOnEveryMagnitudeAndRandomBits) {
  // Arguments spread over every exponent from 2^-70 to 2^11, both signs, and raw bit patterns
  // (NaNs, infinities, subnormals among them).
  std::mt19937_64 random(2121);
  std::vector<double> xs;
  for (int i = 0; i < 1'000'000; ++i) {
    const double m = std::ldexp(1.0 + std::uniform_real_distribution<double>(0, 1)(random),
                                static_cast<int>(random() % 82) - 70);
    xs.push_back(random() % 2 == 0 ? m : -m);
    xs.push_back(std::bit_cast<double>(random()));
  }
  expect_lanes_match(xs);
}

TEST_F(ExpLanes, MatchOnTheEdgesOfEachPathInEveryLane) {
  const double edges[] = {
      0.0,
      -0.0,
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(),
      0x1p-54,  // the first argument of the table path
      std::nextafter(0x1p-54, 0.0),
      -0x1p-54,
      512.0,  // the first argument of the far path
      std::nextafter(512.0, 0.0),
      -512.0,
      std::nextafter(-512.0, 0.0),
      0x1.62e42fefa39efp+9,  // the largest argument with a finite result
      0x1.62e42fefa39f0p+9,
      -0x1.6232bdd7abcd2p+9,  // about -708.4: the results turn subnormal
      -740.0,
      -0x1.74910d52d3051p+9,  // the smallest argument with a result above 0
      -0x1.74910d52d3052p+9,
      1024.0,
      -1024.0,
      INF,
      -INF,
      std::numeric_limits<double>::quiet_NaN(),
      1e-300,
      -1e-300,
  };
  // Each edge in each lane, between ordinary arguments, so that a lane handed to the scalar
  // function leaves its neighbours on the vector path.
  std::vector<double> xs;
  for (const double edge : edges) {
    for (int lane = 0; lane < 4; ++lane) {
      for (int k = 0; k < 4; ++k)
        xs.push_back(k == lane ? edge : -0.001 * (k + 1));
    }
  }
  expect_lanes_match(xs);
  // A tail shorter than four lanes.
  const std::vector<double> tail = {0.25, -700.5, INF};
  expect_lanes_match(tail);
}

}  // namespace
}  // namespace kv::detail
