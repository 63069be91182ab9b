#pragma once
// The rows of cases as numbers, for the faces that hand them on as doubles (Python's arrays,
// JavaScript's rows): the columns of rangecard's CSV and JSON rows, in their order, in the
// units shown, one double a cell.

#include <string>
#include <vector>

#include "rangecard/case_report.hpp"
#include "rangecard/columns.hpp"

namespace kv::rangecard {

class RowValues {
 public:
  // The columns of one case's rows, as its CSV and JSON rows have them.
  static RowValues of(const CaseReport& report);
  // The columns of several cases in one table, ranges in `unit`: those any of them has (a
  // case without one leaves it empty).
  static RowValues of_all(const std::vector<const CaseReport*>& reports, RangeUnit unit);

  std::vector<std::string> names() const;
  std::size_t width() const;
  // The values of one row of `report` in the order of names(), NaN where the CSV leaves its
  // cell empty (JSON's null); returns the end of what was written.
  double* fill(double* out, const CaseReport& report, const TrajectoryRow& row) const;

 private:
  explicit RowValues(RangeUnit unit);
  void add(const CaseReport& report);
  double range_in(double range, RangeUnit from) const;

  RangeUnit unit_;
  bool energy_ = false;
  bool horizontal_ = false;
  bool spin_drift_ = false;
  bool lead_ = false;
  // rangecard's columns with no unit chosen: the faces' values are in the default units.
  struct Columns;
  static const Columns& columns();
  const Columns& columns_;
};

}  // namespace kv::rangecard
