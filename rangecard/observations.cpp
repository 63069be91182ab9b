/*
 * Turns the text of an observation file into a list of observations, or into the first fault met.
 * parse_observations walks the text line by line, cuts off the comment and lets split make fields
 * that remember their columns; a LineReader then turns the fields into one Observation, converting
 * each value to the working unit of its kind. Faults travel as exceptions inside the file and
 * leave it as a returned variant. The fields are views, so the text must stay alive until the
 * parse ends, while results and faults own their strings.
 */
#include "rangecard/observations.hpp"

#include <cmath>

#include "kovalt/input_check.hpp"
#include "kovalt/units.hpp"
#include "rangecard/quantity.hpp"

namespace kv::rangecard {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr double MOA_PER_MIL = MOA_PER_RADIAN / 1000;

// Folds A to Z only, whatever the locale; other bytes must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// The column counts bytes from 1, within the line.
struct Field {
  std::string_view text;
  int column;
};

// Quotes a copy for a fault's message, so it does not depend on the text parsed; beyond 40 bytes
// the rest is replaced by dots.
std::string quoted(std::string_view text) {
  constexpr std::size_t SHOWN = 40;
  if (text.size() > SHOWN) return "'" + std::string(text.substr(0, SHOWN)) + "...'";
  return "'" + std::string(text) + "'";
}

// The values of one line (its comment cut off), separated as a drag curve's are; a fault
// throws.
std::vector<Field> split(std::string_view line, int number) {
  std::vector<Field> fields;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && blank(line[i]))
    ++i;
  while (i < n) {
    // A comma here stands where a value should start: in "600,,14.2" the first comma is consumed
    // after 600, and the second is faulted at column 5.
    if (line[i] == ',') {
      throw ObservationFault{number, static_cast<int>(i) + 1, "','",
                             fields.empty() ? "a range" : "a value after ','"};
    }
    const std::size_t start = i;
    while (i < n && !blank(line[i]) && line[i] != ',')
      ++i;
    fields.push_back({line.substr(start, i - start), static_cast<int>(start) + 1});
    while (i < n && blank(line[i]))
      ++i;
    // One comma, with blanks around it or none, makes a single separator. A comma that ends the
    // line promises a value, so "600," is faulted at column 5, just past the end.
    if (i < n && line[i] == ',') {
      ++i;
      while (i < n && blank(line[i]))
        ++i;
      if (i == n)
        throw ObservationFault{number, static_cast<int>(n) + 1, "the line's end",
                               "a value after ','"};
    }
  }
  return fields;
}

// Matches against kind_name, so the words read and the words reported stay the same; a new kind
// must be added to this list too. The spellings without the hyphen are accepted besides.
std::optional<ObservedKind> kind_named(std::string_view word) {
  for (const ObservedKind kind :
       {ObservedKind::come_up, ObservedKind::height, ObservedKind::velocity, ObservedKind::time}) {
    if (equal_ignoring_ascii_case(word, kind_name(kind))) return kind;
  }
  if (equal_ignoring_ascii_case(word, "comeup") || equal_ignoring_ascii_case(word, "come_up"))
    return ObservedKind::come_up;
  return std::nullopt;
}

// Reads one line's fields in the order range, kind, value, sd. It holds what the units depend on:
// the range unit for a bare range and the MOA of a click, if given.
class LineReader {
 public:
  LineReader(int line, RangeUnit unit, std::optional<double> click_moa)
      : line_(line), unit_(unit), click_moa_(click_moa) {}

  // Needs at least one field, which the caller checks. The kind is settled before the value,
  // because it decides how the value and its sd are read.
  Observation read(const std::vector<Field>& fields) const {
    Observation out;
    out.line = line_;
    out.range = range(fields[0]);
    if (fields.size() < 2)
      throw fault_after(fields[0], "what was seen (come-up, height, velocity, time)");
    const std::optional<ObservedKind> kind = kind_named(fields[1].text);
    if (!kind)
      throw ObservationFault{line_, fields[1].column, quoted(fields[1].text),
                             "come-up, height, velocity or time"};
    out.kind = *kind;
    // At range 0 an offset has no angle, so a come-up there would mean nothing.
    if (out.kind == ObservedKind::come_up && out.range == 0)
      throw ObservationFault{line_, fields[0].column, quoted(fields[0].text),
                             "a range above 0 for a come-up"};
    if (fields.size() < 3) throw fault_after(fields[1], "its value");
    out.value = value(fields[2], out.kind, false);
    if (fields.size() >= 4) out.sd = value(fields[3], out.kind, true);
    if (fields.size() > 4)
      throw ObservationFault{line_, fields[4].column, quoted(fields[4].text),
                             "the line's end (range, what, value, sd)"};
    return out;
  }

 private:
  // Points just past the last field present: for "600" at column 1 the fault is at column 4.
  ObservationFault fault_after(const Field& field, const std::string& expected) const {
    return {line_, field.column + static_cast<int>(field.text.size()), "the line's end", expected};
  }

  double range(const Field& field) const {
    double r = 0;
    try {
      r = parse_double(field.text, Quantity::range, unit_);
    } catch (const BadValue&) {
      throw ObservationFault{line_, field.column, quoted(field.text), "a range (yd, m)"};
    }
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(r >= 0) || r > MAX_RANGE)
      throw ObservationFault{line_, field.column, quoted(field.text),
                             "a range from 0 to " + std::to_string(static_cast<int>(MAX_RANGE))};
    return r;
  }

  // A come-up: MOA bare or with its unit, mil, or clicks.
  double angle_moa(const Field& field, const std::string& expected) const {
    const std::string_view text = field.text;
    const std::size_t length = number_length(text);
    if (length == 0) throw ObservationFault{line_, field.column, quoted(text), expected};
    std::string_view unit = text.substr(length);
    while (!unit.empty() && (unit.front() == ' ' || unit.front() == '\t'))
      unit.remove_prefix(1);
    // The factor takes the number to MOA and stays 1 for a bare number or MOA. With a click of
    // 0.25 MOA, "12clicks" gives 12 * 0.25 = 3. An sd goes through the same conversion.
    double factor = 1;
    if (equal_ignoring_ascii_case(unit, "mil")) {
      factor = MOA_PER_MIL;
    } else if (equal_ignoring_ascii_case(unit, "clicks") ||
               equal_ignoring_ascii_case(unit, "click")) {
      if (!click_moa_)
        throw ObservationFault{line_, field.column, quoted(text),
                               "MOA or mil (clicks need --click)"};
      factor = *click_moa_;
    } else if (!unit.empty() && !equal_ignoring_ascii_case(unit, "moa")) {
      throw ObservationFault{line_, field.column, quoted(text), expected};
    }
    double number = 0;
    try {
      number = parse_double(text.substr(0, length), Quantity::plain);
    } catch (const BadValue&) {
      throw ObservationFault{line_, field.column, quoted(text), expected};
    }
    return number * factor;
  }

  // Reads a value or, with sd set, its standard deviation: the units are the same for both, but
  // the expected text and the limits differ.
  double value(const Field& field, ObservedKind kind, bool sd) const {
    double v = 0;
    std::string expected;
    switch (kind) {
      case ObservedKind::come_up:
        expected = "a come-up (MOA, mil, clicks)";
        break;
      case ObservedKind::height:
        expected = "a height (in, cm, mm)";
        break;
      case ObservedKind::velocity:
        expected = "a velocity (fps, ft/s, m/s)";
        break;
      case ObservedKind::time:
        expected = "a time (s)";
        break;
    }
    // Dropping the two characters of "a " leaves, for example, "an sd in the value's units: height
    // (in, cm, mm)".
    if (sd) expected = "an sd in the value's units: " + expected.substr(2);
    try {
      switch (kind) {
        case ObservedKind::come_up:
          // A fault thrown in here is not a BadValue, so it passes the catch below with its own
          // words, such as the one about clicks.
          v = angle_moa(field, expected);
          break;
        case ObservedKind::height:
          v = parse_double(field.text, Quantity::small_length);
          break;
        case ObservedKind::velocity:
          v = parse_double(field.text, Quantity::velocity);
          break;
        case ObservedKind::time: {
          std::string_view text = field.text;
          // The suffix is removed here because the rest is read as a plain number: "1.383s"
          // becomes "1.383".
          if (text.ends_with('s') || text.ends_with('S')) text.remove_suffix(1);
          v = parse_double(text, Quantity::plain);
          break;
        }
      }
    } catch (const BadValue&) {
      throw ObservationFault{line_, field.column, quoted(field.text), expected};
    }
    // Tested after the conversion, since the product of number and factor can overflow too.
    if (!std::isfinite(v))
      throw ObservationFault{line_, field.column, quoted(field.text), expected};
    if (sd && !(v > 0))
      throw ObservationFault{line_, field.column, quoted(field.text), "an sd above 0"};
    // Heights and come-ups may be zero or negative, as -283in is for a group below the point of
    // aim.
    if (!sd && (kind == ObservedKind::velocity || kind == ObservedKind::time) && !(v > 0))
      throw ObservationFault{line_, field.column, quoted(field.text), expected + " above 0"};
    return v;
  }

  int line_;
  RangeUnit unit_;
  std::optional<double> click_moa_;
};

}  // namespace

std::string_view kind_name(ObservedKind kind) {
  // Without a default label, a compiler can warn when a kind added to the enum is left out here.
  switch (kind) {
    case ObservedKind::come_up:
      return "come-up";
    case ObservedKind::height:
      return "height";
    case ObservedKind::velocity:
      return "velocity";
    case ObservedKind::time:
      return "time";
  }
  return "";
}

std::string_view kind_unit(ObservedKind kind) {
  switch (kind) {
    case ObservedKind::come_up:
      return "MOA";
    case ObservedKind::height:
      return "in";
    case ObservedKind::velocity:
      return "ft/s";
    case ObservedKind::time:
      return "s";
  }
  return "";
}

std::string ObservationFault::message(std::string_view source) const {
  return std::string(source) + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": found " + found + ", expected " + expected;
}

std::variant<std::vector<Observation>, ObservationFault> parse_observations(
    std::string_view text, RangeUnit unit, std::optional<double> click_moa) {
  // Removed before the parse, so columns on the first line do not count it and a header's first
  // word still matches.
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  std::vector<Observation> out;
  bool header_allowed = true;
  int line = 1;
  try {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = pos;
      while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
      std::string_view content = text.substr(pos, end - pos);
      if (const std::size_t hash = content.find('#'); hash != std::string_view::npos)
        content = content.substr(0, hash);
      const std::vector<Field> fields = split(content, line);
      if (!fields.empty()) {
        // Only the first line with fields can be a header, and its first field alone decides; the
        // others are not looked at. Blank and comment lines before it do not use up the chance.
        const bool header = header_allowed && equal_ignoring_ascii_case(fields[0].text, "range");
        header_allowed = false;
        if (!header) out.push_back(LineReader(line, unit, click_moa).read(fields));
      }
      // Steps onto the LF of a CR LF pair, so the pair ends one line and is counted once.
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
        ++end;
      pos = end + 1;
      if (end < text.size()) ++line;
    }
    if (out.empty()) throw ObservationFault{line, 1, "no observation", "at least one"};
  } catch (ObservationFault& fault) {
    // Caught by non-const reference so its strings can be moved out; observations read before the
    // fault are dropped.
    return std::move(fault);
  }
  return out;
}

}  // namespace kv::rangecard
