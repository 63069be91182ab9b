#pragma once
// The fused multiply-add the engine's own functions are written with: a * b + c rounded once.
// The CPU's instruction where it has one, else the same result computed with integers, so
// that a function built on it gives the same bits on every CPU.

namespace kv::detail {

// Whether this CPU has a usable FMA instruction (and the system saves its registers). On x86-64
// with the GNU C library (built by GCC: its header is C to clang) this is the library's own
// view of the CPU, so that GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA turns the engine's software
// path on as it turns the library's off: one switch tests both.
bool has_hardware_fma();

// has_hardware_fma(), read once at start-up. Code that runs before (a static initializer of
// another file) sees false and takes the software path: the same results, only slower.
extern const bool fma_in_hardware;

// a * b + c, rounded once to the nearest (ties to even), as IEEE 754 defines fusedMultiplyAdd:
// signed zeros, infinities, NaNs, subnormal and overflowing results included. No hardware FMA.
double fma_software(double a, double b, double c);

}  // namespace kv::detail
