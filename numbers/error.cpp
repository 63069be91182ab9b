#include "kovalt/error.hpp"

#include "kovalt/checked.hpp"

namespace kv {

void error_stop(int code, Place place, std::string detail) {
  throw Error{code, place, std::move(detail)};
}

std::string error_report_text(const Error& stop) {
  std::string text = "Error " + std::to_string(stop.code);
  if (stop.place != Place::none)
    text += " at pgm-ctr: " + std::to_string(static_cast<int>(stop.place));
  return text;
}

namespace checked {

void fail_division(Place place) {
  error_stop(ERR_DIVISION_BY_ZERO, place, "division by zero");
}

void fail_overflow(Place place) {
  error_stop(ERR_OVERFLOW, place, "overflow: a result too large or not a number");
}

void fail_argument(Place place) {
  error_stop(ERR_ILLEGAL_ARGUMENT, place,
             "illegal function argument: a real power or root of a negative number");
}

}  // namespace checked

}  // namespace kv
