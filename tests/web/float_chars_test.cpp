// The floating-point to_chars of the WebAssembly build against the native library's, which
// implements the definition: the same text for every kind of double.
#include "float_chars.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The error code is not looked at, because 64 characters hold the shortest form of every double.
// The longest, such as -2.2250738585072014e-308, takes 24, so ptr is always the end of a complete
// text.
std::string native(double v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string ours(double v) {
  char text[64];
  return std::string(text, kv::compat::float_to_chars(text, text + sizeof text, v).ptr);
}

// The longest text asked for here is a negative value just under 1e300 in fixed form with 17
// decimals: a sign, 300 digits, a point and 17 digits, 319 characters in all.
std::string native(double v, std::chars_format format, int precision) {
  char text[400];
  return std::string(text, std::to_chars(text, text + sizeof text, v, format, precision).ptr);
}

std::string ours(double v, std::chars_format format, int precision) {
  char text[400];
  return std::string(
      text, kv::compat::float_to_chars(text, text + sizeof text, v, format, precision).ptr);
}

// Copying the bytes keeps the pattern exactly and avoids reading an integer through a double
// pointer. Any pattern is accepted, so the result may be a NaN, an infinity or a subnormal.
double from_bits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// A xorshift generator with a fixed seed, so each test that creates one sees the same sequence on
// every run and a failure can be repeated. The state must not be zero: zero would yield zero for
// ever. A non-zero state never becomes zero, since each of the three steps can be undone.
struct Random {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Comparing text rather than numbers makes 0.0 and -0.0 differ by their sign. 9007199254740993 is
// 2^53 + 1, which no double holds, so the value under test is 9007199254740992.
TEST(FloatChars, ShortestFormOfChosenValues) {
  // Zeros, the ends of the range, the switch between fixed and scientific, integers written
  // with every digit, the gap below a power of two.
  for (double v : {0.0,
                   -0.0,
                   1.0,
                   -1.5,
                   0.1,
                   1e-5,
                   1e-4,
                   123456.0,
                   1e15,
                   1e16,
                   1e21,
                   1e22,
                   5e-324,
                   2.2250738585072014e-308,
                   1.7976931348623157e308,
                   9007199254740993.0,
                   0x1p60,
                   0x1p-1000,
                   0.3,
                   2.0 / 3,
                   1234567890123456789.0,
                   -7522967108424739840.0})
    EXPECT_EQ(ours(v), native(v)) << v;
  EXPECT_EQ(ours(INFINITY), native(INFINITY));
  EXPECT_EQ(ours(-INFINITY), native(-INFINITY));
  // As text a NaN can be compared, although it is unequal to itself as a number.
  EXPECT_EQ(ours(NAN), native(NAN));
}

TEST(FloatChars, ShortestFormOfRandomBits) {
  Random random;
  for (int i = 0; i < 300000; ++i) {
    // Random bits spread the values evenly over the exponents instead of crowding them near one
    // size. About one pattern in 2048 is a NaN or an infinity, and these are compared too.
    const double v = from_bits(random.next());
    ASSERT_EQ(ours(v), native(v)) << std::hexfloat << v;
  }
}

// The exponents run from the smallest subnormal, 2^-1074, to the largest power of two, 2^1023. For
// normal values the next double below a power of two is only half as far away as the next above,
// so the range of decimals that read back to it is lopsided.
TEST(FloatChars, ShortestFormAtEveryPowerOfTwo) {
  for (int e = -1074; e <= 1023; ++e) {
    const double v = std::ldexp(1.0, e);
    for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)})
      ASSERT_EQ(ours(w), native(w)) << std::hexfloat << w;
  }
}

TEST(FloatChars, ShortestFormOfTypedDecimals) {
  Random random;
  for (int i = 0; i < 300000; ++i) {
    // Up to eight digits with the point moved by 0 to 11 places, for example 12345678 / 10^3 =
    // 12345.678. Such values have short decimal forms, which random bits hardly ever give.
    const double v = static_cast<double>(random.next() % 100000000) /
                     std::pow(10.0, static_cast<double>(random.next() % 12));
    ASSERT_EQ(ours(v), native(v)) << v;
    ASSERT_EQ(ours(-v), native(-v)) << -v;
  }
}

TEST(FloatChars, FormsWithPrecision) {
  Random random;
  for (int i = 0; i < 100000; ++i) {
    // The shift clears the sign bit, and the parity of i then sets the sign, so positive and
    // negative values alternate.
    const double v = from_bits(random.next() >> 1) * ((i & 1) != 0 ? -1 : 1);
    for (int p : {0, 1, 3, 6, 17}) {
      ASSERT_EQ(ours(v, std::chars_format::general, p), native(v, std::chars_format::general, p));
      ASSERT_EQ(ours(v, std::chars_format::scientific, p),
                native(v, std::chars_format::scientific, p));
      // The comparison is also false for a NaN, so the fixed form is tried on finite values only.
      if (std::fabs(v) < 1e300) {
        ASSERT_EQ(ours(v, std::chars_format::fixed, p), native(v, std::chars_format::fixed, p));
      }
    }
  }
}

TEST(FloatChars, TooSmallABufferIsRefused) {
  char text[4];
  // The number needs six characters and the buffer has four. On this error the end pointer must be
  // the end of the buffer; what the buffer holds is not checked.
  const auto result = kv::compat::float_to_chars(text, text + sizeof text, 123456.0);
  EXPECT_EQ(result.ec, std::errc::value_too_large);
  EXPECT_EQ(result.ptr, text + sizeof text);
}

}  // namespace

// The reading of the WebAssembly build against the native from_chars: the same value, the same
// end and the same error, for the texts a drag curve or a list of Mach numbers may hold.
TEST(FloatChars, ReadsAsFromChars) {
  // The value is kept as bits so that -0 and 0 count as different and equal NaNs as equal, which
  // comparing doubles would not do.
  struct Read {
    std::errc ec;
    std::ptrdiff_t length;
    std::uint64_t bits;
  };
  const auto read = [](const std::string& text, bool native_one) {
    double v = -1;
    const std::from_chars_result r =
        native_one ? std::from_chars(text.data(), text.data() + text.size(), v)
                   : kv::compat::float_from_chars(text.data(), text.data() + text.size(), v);
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // After an error the bits are set to 0, so whatever either function leaves in v does not
    // count.
    return Read{r.ec, r.ptr - text.data(), r.ec == std::errc() ? bits : 0};
  };
  for (const std::string text : {"0",
                                 "-0",
                                 "1",
                                 "0.5",
                                 ".5",
                                 "5.",
                                 "1e3",
                                 "1E-3",
                                 "1e+3",
                                 "2.5e",
                                 "2.5e+",
                                 "7x",
                                 "1,2",
                                 "0x1p3",
                                 "+1",
                                 " 1",
                                 "",
                                 "-",
                                 ".",
                                 "e5",
                                 "inf",
                                 "-Infinity",
                                 "infin",
                                 "nan",
                                 "NaN(1)",
                                 "1e400",
                                 "-1e400",
                                 "1e-400",
                                 "4.9e-324",
                                 "2.2250738585072011e-308",
                                 "0.1000000000000000055511151231257827021181583404541015625",
                                 "123456789012345678901234",
                                 "1.7976931348623158e308",
                                 "1.7976931348623159e308"}) {
    // An incomplete tail must be left unread: "2.5e" gives 2.5 with length 3, and "0x1p3" gives 0
    // with length 1. The last two texts lie on either side of the overflow limit: the one ending
    // in 8 rounds to the largest double, the one ending in 9 is out of range.
    const Read native_read = read(text, true);
    const Read ours_read = read(text, false);
    EXPECT_EQ(ours_read.ec, native_read.ec) << text;
    EXPECT_EQ(ours_read.length, native_read.length) << text;
    EXPECT_EQ(ours_read.bits, native_read.bits) << text;
  }
  // Random doubles, written in full and read back.
  Random random;
  for (int i = 0; i < 20000; ++i) {
    const double v = from_bits(random.next());
    if (!std::isfinite(v)) continue;
    char text[64];
    // Twenty decimals make 21 significant digits, more than the 17 that identify a double, so the
    // text stands for v alone.
    const std::string written(
        text, std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 20).ptr);
    const Read native_read = read(written, true);
    const Read ours_read = read(written, false);
    EXPECT_EQ(ours_read.bits, native_read.bits) << written;
  }
}
