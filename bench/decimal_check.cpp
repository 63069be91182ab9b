// Holds std::to_chars(scientific, 17), which the number forms read their 18 exact digits from,
// to printf's "%.17e", byte for byte, on many doubles: random bit patterns (every exponent,
// subnormals included), random values of the ranges the tables print, and doubles that are
// exact ties between two 18-digit decimals.
//
// usage: decimal_check [VALUES]   (10^8 by default)

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

int main(int argc, char** argv) {
  const long values = argc > 1 ? std::atol(argv[1]) : 100000000;
  std::mt19937_64 random(18);
  std::uniform_real_distribution<double> table(0, 5000);
  long differ = 0;
  for (long n = 0; n < values; ++n) {
    double x;
    switch (n % 3) {
      case 0:
        x = std::fabs(std::bit_cast<double>(random()));
        if (!std::isfinite(x)) continue;
        break;
      case 1:
        x = table(random);
        break;
      default: {
        // m / 2^k with m odd has k decimals, the last a 5: with 19 significant digits it is
        // a tie between two 18-digit decimals (k = 4: m 625 of 19 digits; k = 5: m 3125).
        const bool four = random() % 2 == 0;
        const std::uint64_t low = four ? 1600000000000000 : 320000000000000;
        const std::uint64_t high = four ? 9000000000000000 : 3200000000000000;
        const std::uint64_t m = (low + random() % (high - low)) | 1;
        x = std::ldexp(static_cast<double>(m), four ? -4 : -5);
        break;
      }
    }
    char printed[64];
    char converted[64];
    const int length = std::snprintf(printed, sizeof printed, "%.17e", x);
    const std::to_chars_result end = std::to_chars(converted, converted + sizeof converted, x,
                                                   std::chars_format::scientific, 17);
    if (end.ptr - converted != length || std::memcmp(printed, converted, length) != 0) {
      if (differ++ < 10)
        std::printf("%a: printf %s, to_chars %.*s\n", x, printed,
                    static_cast<int>(end.ptr - converted), converted);
    }
  }
  std::printf("%ld values, %ld differ\n", values, differ);
  return differ == 0 ? 0 : 1;
}
