// The engine's own sine, cosine, arc tangent, cube root and power against MPFR, a test-only
// reference: correctly rounded over millions of arguments, in the ranges the engine uses and
// wider, and at constructed hard cases (where the reduction cancels, at the ends of the
// tables, exact results); C's special values. How often glibc's own differ is printed.
#include "numbers/portable_math.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kv {
namespace {

// The correctly rounded value of a function, by MPFR at 53 bits (normal results only: below
// DBL_MIN the two roundings would need MPFR's subnormal mode).
class Reference {
 public:
  Reference() { mpfr_inits2(53, x_, y_, z_, static_cast<mpfr_ptr>(nullptr)); }
  ~Reference() { mpfr_clears(x_, y_, z_, static_cast<mpfr_ptr>(nullptr)); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  double unary(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double a) {
    mpfr_set_d(x_, a, MPFR_RNDN);
    f(y_, x_, MPFR_RNDN);
    return mpfr_get_d(y_, MPFR_RNDN);
  }
  double pow(double a, double b) {
    mpfr_set_d(x_, a, MPFR_RNDN);
    mpfr_set_d(z_, b, MPFR_RNDN);
    mpfr_pow(y_, x_, z_, MPFR_RNDN);
    return mpfr_get_d(y_, MPFR_RNDN);
  }

 private:
  mpfr_t x_, y_, z_;
};

struct Random {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  double unit() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) * 0x1p-53;
  }
  double between(double a, double b) { return a + (b - a) * unit(); }
  // Spread over the exponents: log-uniform between a and b (both above 0).
  double spread(double a, double b) { return std::exp(between(std::log(a), std::log(b))); }
};

bool comparable(double value) {
  return value == 0 || std::fabs(value) >= std::numeric_limits<double>::min() || std::isnan(value);
}

// Arguments of one function and its two implementations to compare: ours must be the
// reference's at every argument; glibc's misses are only counted.
struct Check {
  std::string name;
  std::function<double(double, double)> ours, glibc, reference;
};

void expect_correctly_rounded(const Check& check,
                              const std::vector<std::pair<double, double>>& args) {
  long glibc_misses = 0;
  long compared = 0;
  int shown = 0;
  for (const auto& [a, b] : args) {
    const double want = check.reference(a, b);
    if (!comparable(want)) continue;
    ++compared;
    const double got = check.ours(a, b);
    if (!(got == want || (std::isnan(got) && std::isnan(want)))) {
      ADD_FAILURE() << check.name << "(" << std::hexfloat << a << ", " << b << ") = " << got
                    << ", correctly rounded " << want;
      if (++shown == 10) return;
    }
    if (check.glibc(a, b) != want) ++glibc_misses;
  }
  std::printf("%s: %ld arguments, glibc not correctly rounded at %ld\n", check.name.c_str(),
              compared, glibc_misses);
}

std::vector<std::pair<double, double>> uniform(double lo, double hi, int count, Random& random) {
  std::vector<std::pair<double, double>> args;
  for (int i = 0; i < count; ++i)
    args.emplace_back(random.between(lo, hi), 0);
  return args;
}

std::vector<std::pair<double, double>> spread(double lo, double hi, int count, Random& random,
                                              bool both_signs) {
  std::vector<std::pair<double, double>> args;
  for (int i = 0; i < count; ++i) {
    const double v = random.spread(lo, hi);
    args.emplace_back(both_signs && i % 2 == 1 ? -v : v, 0);
  }
  return args;
}

// A value and its neighbours, `width` ulps either way.
void around(std::vector<std::pair<double, double>>& args, double v, int width, double b = 0) {
  double below = v;
  double above = v;
  args.emplace_back(v, b);
  for (int i = 0; i < width; ++i) {
    below = std::nextafter(below, -INFINITY);
    above = std::nextafter(above, INFINITY);
    args.emplace_back(below, b);
    args.emplace_back(above, b);
  }
}

constexpr int MANY = 1000000;

TEST(PortableMath, SineCosineAndTangentAreCorrectlyRounded) {
  Reference r;
  Random random;
  const Check sin{"sin", [](double a, double) { return pmath::sin(a); },
                  [](double a, double) { return std::sin(a); },
                  [&](double a, double) { return r.unary(mpfr_sin, a); }};
  const Check cos{"cos", [](double a, double) { return pmath::cos(a); },
                  [](double a, double) { return std::cos(a); },
                  [&](double a, double) { return r.unary(mpfr_cos, a); }};
  // The engine's angles (elevations, a cant, a look angle, latitudes and azimuths in
  // radians), a wider range, small angles, and the doubles nearest to multiples of pi/2 with
  // their neighbours, where the reduction cancels most.
  std::vector<std::pair<double, double>> args = uniform(-7, 7, MANY, random);
  const auto wide = uniform(-1e6, 1e6, MANY / 4, random);
  const auto small = spread(0x1p-30, 0.1, MANY / 4, random, true);
  // Up to the largest double, where the reduction needs the bits of 2/pi (an elevation of
  // 1e306 minutes is a case the dialogue computes).
  const auto huge = spread(0x1p20, 1.7e308, MANY / 4, random, true);
  args.insert(args.end(), wide.begin(), wide.end());
  args.insert(args.end(), small.begin(), small.end());
  args.insert(args.end(), huge.begin(), huge.end());
  for (int k = 1; k <= 20000; ++k)
    around(args, k * (M_PI / 2), 3);
  for (double v : {0.0, -0.0, 0x1p-27, 0x1p-26, M_PI / 4, 0x1p20, 1e306 * 0x1.23456789abcdep-13,
                   1.7976931348623157e308})
    around(args, v, 2);
  // The double nearest to a multiple of pi/2 among all doubles, 6381956970095103 2^797 (its
  // remainder is 2^-60.9), with
  // its neighbours.
  around(args, 0x1.6ac5b262ca1ffp+849, 2);
  const Check tan{"tan", [](double a, double) { return pmath::tan(a); },
                  [](double a, double) { return std::tan(a); },
                  [&](double a, double) { return r.unary(mpfr_tan, a); }};
  expect_correctly_rounded(sin, args);
  expect_correctly_rounded(cos, args);
  expect_correctly_rounded(tan, args);
  EXPECT_TRUE(std::signbit(pmath::sin(-0.0)));
  EXPECT_TRUE(std::signbit(pmath::tan(-0.0)));
  EXPECT_TRUE(std::isnan(pmath::tan(INFINITY)));
  EXPECT_TRUE(std::isnan(pmath::sin(INFINITY)) && std::isnan(pmath::cos(-INFINITY)));
  EXPECT_TRUE(std::isnan(pmath::sin(NAN)));
}

TEST(PortableMath, ArcTangentIsCorrectlyRounded) {
  Reference r;
  Random random;
  const Check atan{"atan", [](double a, double) { return pmath::atan(a); },
                   [](double a, double) { return std::atan(a); },
                   [&](double a, double) { return r.unary(mpfr_atan, a); }};
  // The ratios of the shooter's columns (a height over a range), then every magnitude; the
  // ends of the table's eighths and of the inversion at 1.
  std::vector<std::pair<double, double>> args = uniform(-0.3, 0.3, MANY, random);
  const auto wide = spread(0x1p-40, 0x1p60, MANY, random, true);
  args.insert(args.end(), wide.begin(), wide.end());
  for (int j = 0; j <= 16; ++j)
    around(args, j / 16.0, 4);
  for (double v : {1.0, -1.0, 0x1p-27, 0x1p54, 1e300})
    around(args, v, 4);
  expect_correctly_rounded(atan, args);
  EXPECT_EQ(pmath::atan(INFINITY), M_PI / 2);
  EXPECT_EQ(pmath::atan(-INFINITY), -M_PI / 2);
  EXPECT_TRUE(std::signbit(pmath::atan(-0.0)));
}

TEST(PortableMath, CubeRootIsCorrectlyRounded) {
  Reference r;
  Random random;
  const Check cbrt{"cbrt", [](double a, double) { return pmath::cbrt(a); },
                   [](double a, double) { return std::cbrt(a); },
                   [&](double a, double) { return r.unary(mpfr_cbrt, a); }};
  // The stability factor's velocity ratio, then every magnitude, subnormals included; exact
  // cubes, whose roots must come out exact.
  std::vector<std::pair<double, double>> args = uniform(0.2, 2.5, MANY, random);
  const auto wide = spread(0x1p-1074, 0x1p1023, MANY, random, true);
  args.insert(args.end(), wide.begin(), wide.end());
  for (int n = 1; n <= 100000; ++n) {
    const double c = static_cast<double>(n) * n * n;
    args.emplace_back(c, 0);
    args.emplace_back(-c * 0x1p-300, 0);
  }
  expect_correctly_rounded(cbrt, args);
  EXPECT_EQ(pmath::cbrt(27), 3);
  EXPECT_TRUE(std::signbit(pmath::cbrt(-0.0)));
  EXPECT_EQ(pmath::cbrt(-INFINITY), -INFINITY);
}

TEST(PortableMath, PowerIsCorrectlyRounded) {
  Reference r;
  Random random;
  const Check pow{"pow", [](double a, double b) { return pmath::pow(a, b); },
                  [](double a, double b) { return std::pow(a, b); },
                  [&](double a, double b) { return r.pow(a, b); }};
  // The spin drift's t^1.83, the air's 10^x and x^k, then any base and exponent; exact
  // results (powers of two and ten, squares and their roots) and results near the ends of
  // the double range.
  std::vector<std::pair<double, double>> args;
  for (int i = 0; i < MANY; ++i) {
    args.emplace_back(random.between(0, 6), 1.83);
    args.emplace_back(10, random.between(-10, 10));
    args.emplace_back(random.between(500, 1100), 0.190263);
    args.emplace_back(random.spread(1e-5, 1e5), random.between(-20, 20));
  }
  for (int k = -1074; k <= 1023; ++k)
    args.emplace_back(2, k);
  for (int k = -22; k <= 22; ++k)
    args.emplace_back(10, k);
  for (int n = 1; n <= 3000; ++n) {
    args.emplace_back(n, 2);
    args.emplace_back(static_cast<double>(n) * n, 0.5);
    args.emplace_back(-static_cast<double>(n), 3);
    args.emplace_back(-static_cast<double>(n), -2);
  }
  around(args, 2, 3, 1023.999);
  around(args, 10, 3, 308.25);
  expect_correctly_rounded(pow, args);
}

// C99's Annex F for pow: the results that are no approximation.
TEST(PortableMath, PowerSpecialValues) {
  const double inf = INFINITY;
  struct Case {
    double x, y, want;
  };
  const Case cases[] = {
      {NAN, 0, 1},     {1, NAN, 1},     {0, -3, inf},  {-0.0, -3, -inf}, {-0.0, -2, inf},
      {0, 3, 0},       {-0.0, 3, -0.0}, {-0.0, 2, 0},  {-1, inf, 1},     {0.5, -inf, inf},
      {2, -inf, 0},    {0.5, inf, 0},   {2, inf, inf}, {-inf, -3, -0.0}, {-inf, -2, 0},
      {-inf, 3, -inf}, {-inf, 2, inf},  {inf, -1, 0},  {inf, 1, inf},    {-8, 3, -512},
      {2, 1024, inf},  {2, -1080, 0},
  };
  for (const Case& c : cases) {
    const double got = pmath::pow(c.x, c.y);
    EXPECT_EQ(got, c.want) << c.x << "^" << c.y;
    EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.x << "^" << c.y;
  }
  EXPECT_TRUE(std::isnan(pmath::pow(-8, 1.0 / 3)));
  EXPECT_TRUE(std::isnan(pmath::pow(NAN, 1)));
}

}  // namespace
}  // namespace kv
