/*
 * Fills an array with exp values, four at a time on x86-64 and one by one elsewhere.
 */
#include "numbers/exp_lanes.hpp"

#include "numbers/fma.hpp"

namespace kv::detail {

#if defined(__x86_64__)

bool exp_lanes_available() {
  return fma_in_hardware && __builtin_cpu_supports("avx2");
}

__attribute__((target("avx2,fma"))) void exp_lanes_array(const double* x, double* y,
                                                         std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(y + i, exp_lanes(_mm256_loadu_pd(x + i)));
  if (i == n) return;
  // One to three values remain, for n = 7 those at 4, 5 and 6; padding with zeros avoids reading
  // past x, and the spare result is dropped.
  double xs[4] = {0, 0, 0, 0};
  double ys[4];
  for (std::size_t k = i; k < n; ++k)
    xs[k - i] = x[k];
  _mm256_storeu_pd(ys, exp_lanes(_mm256_loadu_pd(xs)));
  for (std::size_t k = i; k < n; ++k)
    y[k] = ys[k - i];
}

#else

bool exp_lanes_available() {
  return false;
}

void exp_lanes_array(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    y[i] = exp(x[i]);
}

#endif

}  // namespace kv::detail
