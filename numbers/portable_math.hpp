#pragma once
// The engine's own sine, cosine, tangent, arc tangent, cube root and power: the same code, and so
// the same bits, on every CPU and in WebAssembly, where the C libraries' functions differ (glibc
// picks its variant by the CPU, and WebAssembly brings musl's). Each is worked out in
// double-double arithmetic (about 100 bits) and rounded once, so it is the correctly rounded
// value except where that lies within about 2^-100 of a rounding boundary; a test holds them
// to MPFR. Plain IEEE operations only, with no fused multiply-add: the build's
// -ffp-contract=off keeps it so.

namespace kv::pmath {

// For every x: beyond 2^20 the reduction by pi/2 takes the bits of 2/pi that matter.
double sin(double x);
double cos(double x);
double tan(double x);
double atan(double x);
double cbrt(double x);
// C's pow for every argument: a negative base with an integer exponent, zeros, infinities and
// NaNs as C99's Annex F gives them.
double pow(double x, double y);

}  // namespace kv::pmath
