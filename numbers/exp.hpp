#pragma once
// The engine's own exponential function: the same bits on every CPU, FMA or not. The C
// library picks one of two builds of its exp at run time, by the CPU, and they differ in the
// last bit on about one argument in 1,400; this function gives the results of the one with
// fused multiply-adds everywhere (the engine's results of before are kept on every CPU that
// has them). The method and its constants are described in exp.cpp.

#include <cstdint>

#include "numbers/fma.hpp"

namespace kv::detail {

// For j = 0..127: the bits of t_j, then those of s_j less j << 45 (see exp.cpp).
extern const std::uint64_t EXP_TABLE[256];

// The two paths, for the tests and the benchmarks: exp_hardware_fma needs a CPU with FMA
// (has_hardware_fma()).
double exp_hardware_fma(double x);
double exp_software_fma(double x);

// e^x, within 0.51 units in the last place: +inf above about 709.78, +0 below about -745.13,
// 1 for +-0, NaN for NaN; no errno. With the CPU's FMA where it has one, else with
// fma_software: the same bits.
inline double exp(double x) {
  return fma_in_hardware ? exp_hardware_fma(x) : exp_software_fma(x);
}

}  // namespace kv::detail
