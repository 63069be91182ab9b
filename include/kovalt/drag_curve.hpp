#pragma once
// Drag curves in today's common text form, and the curve that a ballistic coefficient varying
// with the speed implies. Both give a DragTable of any length, for compute_trajectory.
//
//   # a comment; a header line "mach,cd" is optional (any letter case)
//   mach,cd
//   0.0,0.119
//   0.5,0.119
//   ...
//
//   const kv::DragTable own = kv::parse_drag_curve(text, "147eldm.csv");
//   const kv::DragTable g7 = kv::bc_implied_curve(kv::standard_drag_table(kv::DragFunction::G7),
//                                                 kv::BcForm::points, knots, 0.351);

#include <span>
#include <string>
#include <string_view>

#include "kovalt/drag_table.hpp"
#include "kovalt/standard_atmosphere.hpp"

namespace kv {

// Reads a drag curve: one point a line, its Mach number and its drag coefficient separated by
// a comma, a tab or blanks (blanks may also stand around the comma); an optional first line
// `mach,cd` in any letter case (or with the same separators); `#` to the line's end a comment;
// blank lines skipped; LF, CR LF or CR line ends; a UTF-8 byte-order mark at the start. Every
// value a finite decimal number, the Mach numbers 0 or more and strictly increasing, the CDs 0
// or more; at least two points and no limit on their number.
//
// A text that is not such a curve is Error 5 at place 217, its message
// "SOURCE:LINE:COLUMN: found ..., expected ..." (the column counts bytes from 1; without a
// `source`, "LINE:COLUMN: ..."), naming the first fault only.
DragTable parse_drag_curve(std::string_view text, std::string_view source = {});

// The curve as text that parse_drag_curve reads back to the same bits: the header `mach,cd`,
// then one `MACH,CD` line per pair, each number in its shortest form, LF line ends.
std::string format_drag_curve(const DragTable& table);

// How a published ballistic coefficient changes with the speed.
enum class BcForm {
  // Each BC holds from its Mach number up to the next one's; the lowest one's also below it.
  steps,
  // Linear between neighbouring points by Mach number, held constant beyond the outer ones.
  points,
};

// A ballistic coefficient at (or, for steps, from) a Mach number.
struct BcKnot {
  double mach;
  double bc;  // lb/in^2, above 0
};

// The finest Mach step of the implied curve by default: a finer one moves no height of a table
// to 3000 yd by a twentieth of its printed 0.1 inch, with BCs that change fast across the
// transonic region (tests/ballistics/drag_curve_test.cpp). About 2,000 points for G7.
inline constexpr double IMPLIED_CURVE_MACH_STEP = 0.0025;

// The BC at Mach number m by `form` over `knots` (in any order; two with one Mach number are
// Error 5 at place 218).
double bc_at_mach(BcForm form, std::span<const BcKnot> knots, double m);

// The drag curve that a BC varying with Mach implies on `standard`:
// CD(M) = CD_std(M) * reference_bc / BC(M), so that the case computed with it and the BC
// `reference_bc` flies as `standard` with BC(M) at each Mach number. Sampled over the
// standard's Mach range at its own Mach numbers and at the knots, every span between two of
// those cut into equal pieces of at most `max_mach_step`; a step is a jump between the Mach
// number just below the knot's (the next double down) and the knot's own.
//
// Error 5 at place 218: no knot, a BC or reference BC not above 0 or not finite, a Mach number
// below 0 or not finite, two knots with one Mach number, a `max_mach_step` not above 0, a
// standard whose Mach numbers do not increase strictly or that has fewer than two pairs.
DragTable bc_implied_curve(const DragTable& standard, BcForm form, std::span<const BcKnot> knots,
                           double reference_bc, double max_mach_step = IMPLIED_CURVE_MACH_STEP);

// The speed of sound of a standard atmosphere at 59 F, ft/s: published BCs by velocity are
// made Mach numbers with it (the BC's own standard conditions).
double standard_sound_speed_fps(StandardAtmosphere atmosphere);

}  // namespace kv
