/*
 * Turns arithmetic faults into a thrown Error with its code and place; the checked failures all go
 * through error_stop, so none returns to the calculation.
 */
#include "kovalt/error.hpp"

#include "numbers/checked.hpp"

namespace kv {

void error_stop(ErrorCode code, Place place, std::string detail) {
  throw Error{code, place, std::move(detail)};
}

namespace checked {

void fail_division(Place place) {
  error_stop(ErrorCode::division_by_zero, place, "division by zero");
}

void fail_overflow(Place place) {
  // NaN comes here as well, since finite() tests for both.
  error_stop(ErrorCode::overflow, place, "overflow: a result too large or not a number");
}

void fail_argument(Place place) {
  error_stop(ErrorCode::illegal_argument, place,
             "illegal function argument: a real power or root of a negative number");
}

}  // namespace checked

}  // namespace kv
