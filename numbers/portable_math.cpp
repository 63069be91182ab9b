#include "numbers/portable_math.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kv::pmath {

namespace {

// A double-double: hi + lo with |lo| at most half an ulp of hi, so hi is the sum rounded.
struct DD {
  double hi = 0;
  double lo = 0;
};

constexpr DD two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// For |a| >= |b| (or a = 0).
constexpr DD fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's exact product, through Veltkamp's split (no fused multiply-add). For |a|, |b| below
// 2^996.
constexpr DD split(double a) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  const double hi = t - (t - a);
  return {hi, a - hi};
}

constexpr DD two_prod(double a, double b) {
  const double p = a * b;
  const DD x = split(a);
  const DD y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

constexpr DD neg(DD a) {
  return {-a.hi, -a.lo};
}

constexpr DD add(DD a, DD b) {
  DD s = two_sum(a.hi, b.hi);
  const DD t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}

constexpr DD mul(DD a, DD b) {
  DD p = two_prod(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return fast_two_sum(p.hi, p.lo);
}

constexpr DD mul(DD a, double b) {
  DD p = two_prod(a.hi, b);
  p.lo += a.lo * b;
  return fast_two_sum(p.hi, p.lo);
}

constexpr DD div(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  DD r = add(a, neg(mul(b, q1)));
  const double q2 = r.hi / b.hi;
  r = add(r, neg(mul(b, q2)));
  const double q3 = r.hi / b.hi;
  return add(fast_two_sum(q1, q2), DD{q3, 0});
}

// 1/n! and 1/n as double-doubles, worked out in the same arithmetic at compile time.
constexpr int TERMS = 48;
constexpr std::array<DD, TERMS> INVERSE_FACTORIALS = [] {
  std::array<DD, TERMS> table{};
  DD f{1, 0};
  table[0] = f;
  for (int n = 1; n < TERMS; ++n) {
    f = div(f, DD{static_cast<double>(n), 0});
    table[static_cast<std::size_t>(n)] = f;
  }
  return table;
}();
constexpr std::array<DD, TERMS> INVERSES = [] {
  std::array<DD, TERMS> table{};
  for (int n = 1; n < TERMS; ++n)
    table[static_cast<std::size_t>(n)] = div(DD{1, 0}, DD{static_cast<double>(n), 0});
  return table;
}();

constexpr DD term(const std::array<DD, TERMS>& table, int n, bool negative) {
  const DD t = table[static_cast<std::size_t>(n)];
  return negative ? neg(t) : t;
}

// pi/2 in four parts, the first three of 33 bits (k times each is exact for |k| < 2^20), and
// as a double-double; the arc tangents of j/8; ln 2 in three parts (32, 33 and 53 bits) and
// as a double-double. From MPFR at 1000 bits.
constexpr double PIO2_1 = 0x1.921fb544p+0;
constexpr double PIO2_2 = 0x1.0b4611a6p-34;
constexpr double PIO2_3 = 0x1.3198a2ep-69;
constexpr double PIO2_4 = 0x1.b839a252049c1p-104;
constexpr DD PIO2{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
constexpr std::array<DD, 9> ATAN_EIGHTHS{{
    {0, 0},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
}};
constexpr double LN2_1 = 0x1.62e42ffp-1;
constexpr double LN2_2 = -0x1.718432a2p-35;
constexpr double LN2_3 = 0x1.3c7673007e5edp-69;
constexpr DD LN2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double INV_LN2 = 0x1.71547652b82fep+0;

// Below these magnitudes sin x and atan x round to x, and cos x to 1: the next term is below
// a quarter of an ulp.
constexpr double TINY = 0x1p-27;

// A series in x^2 from its term `last` down to `first` (every second n), signed by `sign(n)`:
// the terms below 2^-53 of the first, from `split` up, in doubles (their rounding is below
// 2^-106), the others in double-double.
template <typename Sign>
DD series(const std::array<DD, TERMS>& table, DD x2, int first, int split, int last, Sign sign) {
  double tail = 0;
  for (int n = last; n >= split; n -= 2) {
    const double c = table[static_cast<std::size_t>(n)].hi;
    tail = tail * x2.hi + (sign(n) ? -c : c);
  }
  DD p{tail, 0};
  for (int n = split - 2; n >= first; n -= 2)
    p = add(mul(p, x2), term(table, n, sign(n)));
  return p;
}

bool alternating(int n) {
  return (n / 2) % 2 == 1;
}

// sin r and cos r for |r| up to about pi/4: their Taylor series to the term below 2^-110.
DD sin_kernel(DD r) {
  return mul(series(INVERSE_FACTORIALS, mul(r, r), 1, 17, 29, alternating), r);
}

DD cos_kernel(DD r) {
  return series(INVERSE_FACTORIALS, mul(r, r), 0, 18, 30, alternating);
}

// The bits of 2/pi after the point, 32 to a word, most significant first: enough for the
// largest double (from MPFR).
constexpr std::array<std::uint32_t, 44> TWO_OVER_PI_BITS{
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
    0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b,
    0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d,
    0xa9e39161, 0x5ee61b08, 0x6599855f, 0x14a06840};

// 32 bits of 2/pi from bit `first` on (bit 1 is the first after the point; those before it
// are 0).
std::uint32_t two_over_pi_bits(long first) {
  std::uint64_t window = 0;
  for (int i = 0; i < 64; ++i) {
    const long bit = first + i;  // 1-based
    std::uint64_t b = 0;
    if (bit >= 1 && bit <= 32 * static_cast<long>(TWO_OVER_PI_BITS.size())) {
      const auto word = static_cast<std::size_t>((bit - 1) / 32);
      b = (TWO_OVER_PI_BITS[word] >> (31 - (bit - 1) % 32)) & 1;
    }
    window = (window << 1) | b;
  }
  return static_cast<std::uint32_t>(window >> 32);
}

// x - k pi/2 for a large positive x (from 2^20): x 2/pi modulo 4 from the bits of 2/pi that
// matter to it (Payne and Hanek's way), with 318 bits after the point, so that even the
// closest doubles to a multiple of pi/2 keep over 200 bits of their remainder.
DD reduce_large(double x, int& quadrant) {
  int exponent = 0;
  const double m = std::frexp(x, &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 53));
  const long e = exponent - 53;  // x = mantissa 2^e
  // The bits of 2/pi from e - 1 on (those before give multiples of 4), as 10 words B with
  // x 2/pi = mantissa B 2^(2 - 320) modulo 4, up to 2^-266.
  constexpr int WORDS = 10;
  constexpr int BITS = 32 * WORDS;
  std::array<std::uint32_t, WORDS + 2> product{};  // least significant word first
  const std::uint64_t m_low = mantissa & 0xffffffffu;
  const std::uint64_t m_high = mantissa >> 32;
  for (int j = 0; j < WORDS; ++j) {
    const std::uint64_t b = two_over_pi_bits(e - 1 + 32L * j);
    const int at = WORDS - 1 - j;  // this word's place in B
    std::uint64_t carry = 0;
    std::uint64_t sum = product[static_cast<std::size_t>(at)] + b * m_low;
    product[static_cast<std::size_t>(at)] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
    sum = product[static_cast<std::size_t>(at + 1)] + b * m_high + carry;
    product[static_cast<std::size_t>(at + 1)] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
    for (int k = at + 2; carry != 0 && k < WORDS + 2; ++k) {
      sum = product[static_cast<std::size_t>(k)] + carry;
      product[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
  }
  const auto bit_of = [&](int position) {
    return (product[static_cast<std::size_t>(position / 32)] >> (position % 32)) & 1;
  };
  constexpr int POINT = BITS - 2;  // bits below it are the fraction
  int q = static_cast<int>(bit_of(POINT) | (bit_of(POINT + 1) << 1));
  // The fraction f from -1/2 to 1/2: from 1/2 on it is f - 1 of the next quadrant.
  std::array<std::uint32_t, WORDS> fraction{};
  for (int w = 0; w < WORDS; ++w)
    fraction[static_cast<std::size_t>(w)] = product[static_cast<std::size_t>(w)];
  fraction[WORDS - 1] &= (1u << 30) - 1;  // the bits below the point
  const bool negative = bit_of(POINT - 1) != 0;
  if (negative) {
    q = (q + 1) & 3;
    // 2^POINT - f, in place.
    std::uint64_t borrow = 0;
    for (int w = 0; w < WORDS; ++w) {
      const std::uint64_t top = w == WORDS - 1 ? (std::uint64_t{1} << 30) : 0;
      const std::uint64_t d = top - fraction[static_cast<std::size_t>(w)] - borrow;
      fraction[static_cast<std::size_t>(w)] = static_cast<std::uint32_t>(d);
      borrow = (d >> 32) & 1;
    }
  }
  quadrant = q;
  int top = -1;
  for (int p = POINT - 1; p >= 0 && top < 0; --p) {
    if ((fraction[static_cast<std::size_t>(p / 32)] >> (p % 32)) & 1) top = p;
  }
  if (top < 0) return {0, 0};
  // The leading 106 bits of the fraction as two exact doubles.
  const auto bits = [&](int from, int count) {
    std::uint64_t v = 0;
    for (int p = from; p > from - count; --p) {
      const int b =
          p >= 0 ? static_cast<int>((fraction[static_cast<std::size_t>(p / 32)] >> (p % 32)) & 1)
                 : 0;
      v = (v << 1) | static_cast<std::uint64_t>(b);
    }
    return static_cast<double>(v);
  };
  const double hi = std::ldexp(bits(top, 53), top - 52 - POINT);
  const double lo = std::ldexp(bits(top - 53, 53), top - 105 - POINT);
  const DD r = mul(fast_two_sum(hi, lo), PIO2);
  return negative ? neg(r) : r;
}

// x - k pi/2 for the k nearest to x / (pi/2), and k modulo 4.
DD reduce(double x, int& quadrant) {
  if (std::fabs(x) <= PIO2.hi / 2) {
    quadrant = 0;
    return {x, 0};
  }
  if (std::fabs(x) >= 0x1p20) {
    DD r = reduce_large(std::fabs(x), quadrant);
    if (x < 0) {
      quadrant = (4 - quadrant) & 3;
      r = neg(r);
    }
    return r;
  }
  const double k = std::floor(x * TWO_OVER_PI + 0.5);
  DD r = two_sum(x, -k * PIO2_1);
  r = add(r, DD{-k * PIO2_2, 0});
  r = add(r, DD{-k * PIO2_3, 0});
  r = add(r, neg(two_prod(k, PIO2_4)));
  const double m = std::fmod(k, 4.0);  // exact
  quadrant = static_cast<int>(m < 0 ? m + 4 : m);
  return r;
}

// atan u for |u| up to 1/16: its series to the term below 2^-110.
DD atan_kernel(DD u) {
  return mul(series(INVERSES, mul(u, u), 1, 15, 31, alternating), u);
}

// ln x for a finite x above 0: x = m 2^e with m within sqrt(1/2) and sqrt(2), ln m as
// 2 atanh((m - 1) / (m + 1)), whose series in s^2 (at most 0.0295) ends below 2^-106.
DD log_dd(double x) {
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < 0x1.6a09e667f3bcdp-1) {  // sqrt(1/2)
    m *= 2;
    --e;
  }
  const DD s = div(DD{m - 1, 0}, two_sum(m, 1));
  const DD p = series(INVERSES, mul(s, s), 1, 23, 45, [](int) { return false; });
  const DD log_m = mul(mul(p, s), 2.0);
  return add(mul(LN2, static_cast<double>(e)), log_m);
}

// e^z as v 2^k: z - k ln 2 (at most 0.35) scaled by 2^-5, its Taylor series to below 2^-120,
// squared five times.
DD exp_dd(DD z, int& k) {
  const double n = std::floor(z.hi * INV_LN2 + 0.5);
  DD r = add(z, DD{-n * LN2_1, 0});
  r = add(r, DD{-n * LN2_2, 0});
  r = add(r, neg(two_prod(n, LN2_3)));
  const DD s{r.hi * 0x1p-5, r.lo * 0x1p-5};
  // Its terms from s^7 / 7! on are below 2^-57, in doubles.
  double tail = 0;
  for (int i = 14; i >= 7; --i)
    tail = tail * s.hi + INVERSE_FACTORIALS[static_cast<std::size_t>(i)].hi;
  DD p{tail, 0};
  for (int i = 6; i >= 0; --i)
    p = add(mul(p, s), INVERSE_FACTORIALS[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 5; ++i)
    p = mul(p, p);
  k = static_cast<int>(n);
  return p;
}

bool is_integer(double y) {
  return std::floor(y) == y;
}

bool is_odd_integer(double y) {
  return std::fabs(y) < 0x1p53 && is_integer(y) && std::fmod(y, 2.0) != 0;
}

}  // namespace

double sin(double x) {
  if (!std::isfinite(x)) return x - x;
  if (std::fabs(x) < TINY) return x;
  int quadrant = 0;
  const DD r = reduce(x, quadrant);
  switch (quadrant) {
    case 0:
      return sin_kernel(r).hi;
    case 1:
      return cos_kernel(r).hi;
    case 2:
      return -sin_kernel(r).hi;
    default:
      return -cos_kernel(r).hi;
  }
}

double cos(double x) {
  if (!std::isfinite(x)) return x - x;
  if (std::fabs(x) < TINY) return 1;
  int quadrant = 0;
  const DD r = reduce(x, quadrant);
  switch (quadrant) {
    case 0:
      return cos_kernel(r).hi;
    case 1:
      return -sin_kernel(r).hi;
    case 2:
      return -cos_kernel(r).hi;
    default:
      return sin_kernel(r).hi;
  }
}

double tan(double x) {
  if (!std::isfinite(x)) return x - x;
  if (std::fabs(x) < TINY) return x;
  int quadrant = 0;
  const DD r = reduce(x, quadrant);
  // tan(r + k pi/2) is tan r for an even k, -cot r for an odd one; the quotient is rounded once.
  if (quadrant % 2 == 0) return div(sin_kernel(r), cos_kernel(r)).hi;
  return -div(cos_kernel(r), sin_kernel(r)).hi;
}

// atan a = atan(j/8) + atan((a - j/8) / (1 + a j/8)) for the j nearest to 8a; above 1 it is
// pi/2 - atan(1/a).
double atan(double x) {
  if (std::isnan(x)) return x;
  const double a = std::fabs(x);
  if (a < TINY) return x;
  if (std::isinf(x)) return std::copysign(PIO2.hi, x);
  const bool inverted = a > 1;
  const DD t = inverted ? div(DD{1, 0}, DD{a, 0}) : DD{a, 0};
  const int j = static_cast<int>(std::floor(t.hi * 8 + 0.5));
  const double c = j / 8.0;
  const DD u = div(add(t, DD{-c, 0}), add(DD{1, 0}, mul(t, c)));
  DD v = add(ATAN_EIGHTHS[static_cast<std::size_t>(j)], atan_kernel(u));
  if (inverted) v = add(PIO2, neg(v));
  return std::copysign(v.hi, x);
}

// x = m 2^(3q) with m from 1/2 to 4: Newton's steps in doubles to the root of m, then one in
// double-double from the exact residual.
double cbrt(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  int e = 0;
  double m = std::frexp(std::fabs(x), &e);
  const int r = ((e % 3) + 3) % 3;
  const int q = (e - r) / 3;
  m = std::ldexp(m, r);
  double y = 1;
  for (int i = 0; i < 7; ++i)
    y = y - (y * y * y - m) / (3 * y * y);
  const DD cube = mul(two_prod(y, y), y);
  const DD residual = add(DD{m, 0}, neg(cube));
  const double correction = residual.hi / (3 * y * y);
  const DD root = fast_two_sum(y, correction);
  return std::copysign(std::ldexp(root.hi, q), x);
}

double pow(double x, double y) {
  const double inf = std::numeric_limits<double>::infinity();
  if (y == 0 || x == 1) return 1;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const bool odd = is_odd_integer(y);
  if (x == 0) {
    if (y < 0) return odd ? std::copysign(inf, x) : inf;
    return odd ? x : 0.0;
  }
  if (std::isinf(y)) {
    const double a = std::fabs(x);
    if (a == 1) return 1;
    return (a > 1) == (y > 0) ? inf : 0.0;
  }
  if (std::isinf(x)) {
    if (x > 0) return y > 0 ? inf : 0.0;
    if (y > 0) return odd ? -inf : inf;
    return odd ? -0.0 : 0.0;
  }
  if (x < 0 && !is_integer(y)) return std::numeric_limits<double>::quiet_NaN();
  const double a = std::fabs(x);
  const double sign = x < 0 && odd ? -1 : 1;
  const DD log_a = log_dd(a);
  // Far beyond the double range either way (and beyond the exact product's reach).
  if (std::fabs(y) > 0x1p900) return sign * ((log_a.hi > 0) == (y > 0) ? inf : 0.0);
  const DD z = mul(log_a, y);
  if (z.hi > 710) return sign * inf;
  if (z.hi < -746) return sign * 0.0;
  int k = 0;
  const DD v = exp_dd(z, k);
  return sign * std::ldexp(v.hi, k);
}

}  // namespace kv::pmath
