#pragma once
// The engine's own exp (numbers/exp.hpp) four lanes at a time, in AVX2 with fused multiply-adds:
// each lane the bits of detail::exp of its argument. For the batch engine, which steps several
// cases at once and must give each the bits of its computation alone.

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "numbers/exp.hpp"
#endif

namespace kv::detail {

// Whether the lanes can run here: a CPU with AVX2 and FMA (as has_hardware_fma() sees it, so
// that the switch that turns the library's FMA off turns these off too).
bool exp_lanes_available();

// y[i] = the lane-wise exp of x[i] for i < n. Needs exp_lanes_available(). For the tests.
void exp_lanes_array(const double* x, double* y, std::size_t n);

#if defined(__x86_64__)

// e^x in each lane, the bits of exp(x). The lanes of the common case (2^-54 <= |x| < 512) take
// the vector path; any other lane is handed to the scalar function.
__attribute__((target("avx2,fma"))) inline __m256d exp_lanes(__m256d x) {
  const __m256d shift = _mm256_set1_pd(0x1.8p52);
  const __m256i bits = _mm256_castpd_si256(x);
  // The exponent field, sign cleared, less that of 2^-54: the common case is below 512's less it.
  const __m256i field = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7ff));
  const __m256i offset = _mm256_sub_epi64(field, _mm256_set1_epi64x(0x3c9));
  // Unsigned compare by flipping: offset < 0x408 - 0x3c9 for both signs of the difference.
  const __m256i outside =
      _mm256_or_si256(_mm256_cmpgt_epi64(offset, _mm256_set1_epi64x(0x408 - 0x3c9 - 1)),
                      _mm256_cmpgt_epi64(_mm256_setzero_si256(), offset));
  __m256d kd = _mm256_fmadd_pd(x, _mm256_set1_pd(0x1.71547652b82fep7), shift);
  const __m256i k = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  const __m256d r = _mm256_fmadd_pd(kd, _mm256_set1_pd(-0x1.cf79abc9e3b3ap-47),
                                    _mm256_fmadd_pd(kd, _mm256_set1_pd(-0x1.62e42fefa0000p-8), x));
  const __m256i j = _mm256_slli_epi64(_mm256_and_si256(k, _mm256_set1_epi64x(127)), 1);
  const auto* table = reinterpret_cast<const long long*>(EXP_TABLE);
  const __m256d tail = _mm256_castsi256_pd(_mm256_i64gather_epi64(table, j, 8));
  const __m256i scale_bits =
      _mm256_add_epi64(_mm256_i64gather_epi64(table + 1, j, 8), _mm256_slli_epi64(k, 45));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d tmp =
      _mm256_fmadd_pd(_mm256_mul_pd(r2, r2),
                      _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.1111167a4d017p-7),
                                      _mm256_set1_pd(0x1.55555cf172b91p-5)),
                      _mm256_fmadd_pd(r2,
                                      _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.555555555543cp-3),
                                                      _mm256_set1_pd(0x1.ffffffffffdbdp-2)),
                                      _mm256_add_pd(tail, r)));
  const __m256d scale = _mm256_castsi256_pd(scale_bits);
  __m256d y = _mm256_fmadd_pd(scale, tmp, scale);
  if (!_mm256_testz_si256(outside, outside)) [[unlikely]] {
    alignas(32) double xs[4];
    alignas(32) double ys[4];
    alignas(32) std::int64_t out[4];
    _mm256_store_pd(xs, x);
    _mm256_store_pd(ys, y);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), outside);
    for (int i = 0; i < 4; ++i)
      if (out[i] != 0) ys[i] = exp_hardware_fma(xs[i]);
    y = _mm256_load_pd(ys);
  }
  return y;
}

#endif

}  // namespace kv::detail
