// Holds the engine's own exp to the C library's FMA build of exp, bit for bit, and measures its
// error against MPFR's correctly rounded e^x, on many random arguments: both of its paths (the
// CPU's FMA and the software fma) on every argument. Linked statically against the C library,
// whose two builds of exp it calls by their internal names. Needs a CPU with FMA and AVX2.
//
// usage: exp_check [ARGUMENTS [THREADS]]   (ARGUMENTS 10^9 for each of the two ranges)
//
// The engine's range: |x| < 8, the magnitudes spread evenly over their binary exponents from
// 2^-54 (the density and temperature exponents of heights up to 250,000 feet, and far below);
// the whole range: x uniform in [-745.2, 709.78], where e^x is finite and not zero, subnormal
// results included.

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "numbers/exp.hpp"
#include "numbers/fma.hpp"

extern "C" double __ieee754_exp_fma(double);
extern "C" double __ieee754_exp_sse2(double);

namespace {

struct Tally {
  std::uint64_t arguments = 0;
  std::uint64_t hardware_differs = 0;
  std::uint64_t software_differs = 0;
  std::uint64_t not_correctly_rounded = 0;
  std::uint64_t library_builds_differ = 0;  // the FMA and the SSE2 build of the C library
  double worst_ulps = 0;
  double worst_argument = 0;
};

// |y - e^x| in units of the last place of the correctly rounded result (subnormals: 2^-1074).
double error_ulps(double x, double y, mpfr_t exact, mpfr_t difference) {
  mpfr_set_d(exact, x, MPFR_RNDN);
  mpfr_exp(exact, exact, MPFR_RNDN);
  const double rounded = mpfr_get_d(exact, MPFR_RNDN);
  if (std::isinf(rounded)) return std::isinf(y) ? 0 : HUGE_VAL;
  const int e = std::max(std::ilogb(rounded), -1022);
  mpfr_sub_d(difference, exact, y, MPFR_RNDN);
  mpfr_abs(difference, difference, MPFR_RNDN);
  mpfr_mul_2si(difference, difference, 52 - e, MPFR_RNDN);
  return mpfr_get_d(difference, MPFR_RNDN);
}

void check(bool whole_range, std::uint64_t first, std::uint64_t count, Tally& tally) {
  std::mt19937_64 random(0x6b76 + first * 2 + (whole_range ? 1 : 0));
  std::uniform_real_distribution<double> whole(-745.2, 709.78);
  std::uniform_real_distribution<double> exponent(-54, 3);
  mpfr_t exact, difference;
  mpfr_init2(exact, 200);
  mpfr_init2(difference, 200);
  for (std::uint64_t n = 0; n < count; ++n) {
    double x;
    if (whole_range) {
      x = whole(random);
    } else {
      const double magnitude = std::exp2(exponent(random));
      x = (random() & 1) != 0 ? -magnitude : magnitude;
    }
    const double library = __ieee754_exp_fma(x);
    const double hardware = kv::detail::exp_hardware_fma(x);
    const double software = kv::detail::exp_software_fma(x);
    ++tally.arguments;
    tally.hardware_differs +=
        std::bit_cast<std::uint64_t>(hardware) != std::bit_cast<std::uint64_t>(library);
    tally.software_differs +=
        std::bit_cast<std::uint64_t>(software) != std::bit_cast<std::uint64_t>(library);
    tally.library_builds_differ += std::bit_cast<std::uint64_t>(__ieee754_exp_sse2(x)) !=
                                   std::bit_cast<std::uint64_t>(library);
    const double ulps = error_ulps(x, hardware, exact, difference);
    if (ulps > 0.5) ++tally.not_correctly_rounded;
    if (ulps > tally.worst_ulps) {
      tally.worst_ulps = ulps;
      tally.worst_argument = x;
    }
  }
  mpfr_clear(exact);
  mpfr_clear(difference);
  mpfr_free_cache();
}

void run(bool whole_range, std::uint64_t arguments, unsigned threads) {
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> workers;
  const std::uint64_t share = arguments / threads;
  for (unsigned t = 0; t < threads; ++t) {
    const std::uint64_t count = t + 1 == threads ? arguments - share * t : share;
    workers.emplace_back(check, whole_range, share * t, count, std::ref(tallies[t]));
  }
  for (std::thread& w : workers)
    w.join();
  Tally all;
  for (const Tally& t : tallies) {
    all.arguments += t.arguments;
    all.hardware_differs += t.hardware_differs;
    all.software_differs += t.software_differs;
    all.not_correctly_rounded += t.not_correctly_rounded;
    all.library_builds_differ += t.library_builds_differ;
    if (t.worst_ulps > all.worst_ulps) {
      all.worst_ulps = t.worst_ulps;
      all.worst_argument = t.worst_argument;
    }
  }
  std::printf(
      "%s: %llu arguments; differ from the library's FMA exp: %llu (FMA path), %llu (software "
      "fma); not correctly rounded: %llu; worst error %.4f ulp at %a; the library's FMA and "
      "SSE2 builds differ on %llu\n",
      whole_range ? "[-745.2, 709.78]" : "|x| < 8", static_cast<unsigned long long>(all.arguments),
      static_cast<unsigned long long>(all.hardware_differs),
      static_cast<unsigned long long>(all.software_differs),
      static_cast<unsigned long long>(all.not_correctly_rounded), all.worst_ulps,
      all.worst_argument, static_cast<unsigned long long>(all.library_builds_differ));
}

}  // namespace

int main(int argc, char** argv) {
  if (!kv::detail::has_hardware_fma()) {
    std::fprintf(stderr,
                 "exp_check: this CPU has no usable FMA: the library's FMA exp cannot run\n");
    return 2;
  }
  const std::uint64_t arguments = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000000;
  const unsigned threads =
      argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::thread::hardware_concurrency();
  run(false, arguments, std::max(threads, 1u));
  run(true, arguments, std::max(threads, 1u));
  return 0;
}
