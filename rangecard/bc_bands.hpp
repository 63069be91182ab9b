#pragma once
// Several ballistic coefficients by speed, as the texts of --bc-steps and --bc-points give them,
// made into the knots of the engine's implied drag curve.
//
//   --bc-steps  "0.351>2800fps, 0.340>2200fps, 0.320"   each BC above a speed; the last below
//   --bc-points "0.323@M2.3, 0.308@M1.75, 0.312@M1.3"   BCs at speeds, interpolated between

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovalt/drag_curve.hpp"
#include "kovalt/standard_atmosphere.hpp"

namespace kv::rangecard {

struct BcBands {
  BcForm form = BcForm::points;
  std::vector<BcKnot> knots;  // in the order given
  // The BC at the highest speed: the case's BC when --bc is not given.
  double top_bc() const;
};

// Where a band text goes wrong: the character (from 1), what was found and what was expected.
struct BandFault {
  int character = 1;
  std::string found;
  std::string expected;
  std::string message() const;  // "character N: found X, expected Y"
};

// Reads a band text: items separated by commas, blanks around them allowed. Steps are `BC>SPEED`
// from the highest speed down, the last item may be a BC alone (it holds below the last speed);
// points are `BC@SPEED` in any order. A speed is a Mach number `M2.1` or a velocity (ft/s
// bare; fps, ft/s, m/s), made a Mach number at the speed of sound of `atmosphere` at 59 F. Each
// BC above 0; no two speeds alike.
std::variant<BcBands, BandFault> parse_bc_bands(std::string_view text, BcForm form,
                                                StandardAtmosphere atmosphere);

}  // namespace kv::rangecard
