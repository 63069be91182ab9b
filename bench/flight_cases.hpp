#pragma once
// Random trajectory cases for the flight-state dump: the same list from the same seed in every
// version of the program, so a before/after dump shows whether a change kept every bit.

#include <cstdint>
#include <random>
#include <string>

namespace kv::dump {

inline constexpr const char* DRAG_TYPES[] = {"G1", "G2", "G5", "G6", "G7", "G8", "GI", "GS", "RA4"};

struct RandomCase {
  std::string drag_type;
  bool yards;
  bool icao;
  double muzzle_velocity, ballistic_coefficient, sight_height, elevation, density_ratio,
      temperature, print_interval, max_range, range_wind, cross_wind, match_range, match_height;
};

inline RandomCase random_case(std::uint64_t index) {
  std::mt19937_64 random(0x6b76 + index * 7919);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
  RandomCase c;
  c.drag_type = DRAG_TYPES[random() % std::size(DRAG_TYPES)];
  c.yards = chance(0.6);
  c.icao = chance(0.4);
  c.muzzle_velocity = uniform(600, 4200);
  c.ballistic_coefficient = uniform(0.08, 1.2);
  c.sight_height = uniform(0, 3);
  c.elevation = chance(0.7) ? 0 : uniform(-20, 90);
  c.density_ratio = chance(0.1) ? 0 : uniform(0.6, 1.3);
  c.temperature = uniform(-40, 120);
  c.print_interval = chance(0.2) ? uniform(0.5, 30) : 50;
  c.max_range = chance(0.1) ? uniform(0, 3000) : static_cast<double>(100 + random() % 1400);
  c.range_wind = chance(0.5) ? 0 : uniform(-20, 20);
  c.cross_wind = uniform(-25, 25);
  c.match_range = chance(0.3) ? 0 : (chance(0.2) ? uniform(5, 1500) : 100 + random() % 500);
  c.match_height = chance(0.5) ? 0 : uniform(-30, 30);
  return c;
}

}  // namespace kv::dump
