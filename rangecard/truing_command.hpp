#pragma once
// `rangecard true`: the load from the case options, the observations from a file, the fit, its
// report on stdout, and the trued curve and load written for the next run.

#include <optional>
#include <string>

#include "rangecard/case_options.hpp"

namespace kv::rangecard {

// The options of `rangecard true` beyond the case's.
struct TruingOptions {
  std::string observations;          // the file, - for stdin
  std::string fit;                   // velocity, bc, drag: comma-separated
  std::optional<std::string> knots;  // Mach numbers of the drag factors
  std::optional<std::string> click;  // the size of a click: 0.25MOA, 0.1mil
  std::optional<std::string> write_drag_curve;
  std::optional<std::string> write_load;
};

// Runs the fit. The exit status: 0 fitted (warnings on stderr), 1 a computation or a write
// failed, 2 a usage error (a bad option, observation file or drag curve: one stderr line
// naming the file, line and column where there is one).
int run_truing(const CaseTexts& load, const TruingOptions& options);

}  // namespace kv::rangecard
