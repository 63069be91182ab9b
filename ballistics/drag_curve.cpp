/*
 * Reads a drag curve from lines of Mach number and CD, writes one in the same form, and turns BCs
 * given by Mach number into a curve for one reference BC. For reading, CurveReader cuts a line,
 * splits it into fields and converts them, while its read method enforces the rules between lines.
 * The BC functions first pass their knots through sorted_knots, whose checks and order
 * bc_of_sorted relies on. Faults leave through error_stop, so no partly built table is returned.
 */
#include "kovalt/drag_curve.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kovalt/error.hpp"

namespace kv {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t SHOWN_CHARACTERS = 40;

std::string shortest(double x) {
  std::array<char, 32> text;
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), x);
  (void)ec;  // 32 characters hold every double
  return std::string(text.data(), end);
}

// Caps what a message repeats, so a long run of junk on one line cannot swamp it.
std::string quoted(std::string_view text) {
  if (text.size() > SHOWN_CHARACTERS)
    return "'" + std::string(text.substr(0, SHOWN_CHARACTERS)) + "...'";
  return "'" + std::string(text) + "'";
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

// A value of a line and the byte column where it starts (from 1).
struct Field {
  // A view into the reader's text and not a copy, so it is valid only while that text lives.
  std::string_view text;
  int column;
};

// The text read line by line; every fault ends as Error 5 at place 217.
class CurveReader {
 public:
  CurveReader(std::string_view text, std::string_view source) : text_(text), source_(source) {
    // Cut before positions are counted, so column 1 is the first byte after the mark and a header
    // there still matches.
    if (text_.starts_with(BYTE_ORDER_MARK)) text_.remove_prefix(BYTE_ORDER_MARK.size());
  }

  DragTable read() {
    DragTable table;
    // Stays true across blank and comment lines and drops at the first line with values, so a
    // second "mach,cd" line is read as data and fails as a number.
    bool header_allowed = true;
    while (next_line()) {
      const std::vector<Field> fields = split();
      if (fields.empty()) continue;
      if (header_allowed && fields.size() == 2 &&
          equal_ignoring_ascii_case(fields[0].text, "mach") &&
          equal_ignoring_ascii_case(fields[1].text, "cd")) {
        header_allowed = false;
        continue;
      }
      header_allowed = false;
      // Surplus values are tested before any conversion, so the message points at the third value
      // even when the first is malformed.
      if (fields.size() > 2)
        fail(fields[2].column, quoted(fields[2].text), "the line's end (a Mach number and a CD)");
      // Converted before the CD is looked for: a lone "abc" is reported as a bad Mach number, not
      // as a missing CD.
      const double mach = number(fields[0], "a Mach number");
      if (fields.size() < 2)
        fail(line_end_column(), "the line's end", "a CD after the Mach number");
      const double cd = number(fields[1], "a CD");
      if (mach < 0) fail(fields[0].column, quoted(fields[0].text), "a Mach number of 0 or more");
      // Mach numbers must rise strictly, so a repeat fails as well: 0.9 after 0.9 is refused with
      // "a Mach number above 0.9".
      if (table.count() > 0 && !(table.pairs().back().mach < mach)) {
        const std::string last = shortest(table.pairs().back().mach);
        fail(fields[0].column, quoted(fields[0].text) + " after Mach " + last,
             "a Mach number above " + last);
      }
      if (cd < 0) fail(fields[1].column, quoted(fields[1].text), "a CD of 0 or more");
      table.add(mach, cd);
    }
    // A lookup needs a segment between two pairs, so a header alone or a single point is refused
    // here.
    if (table.count() < 2) {
      fail(1,
           "the end of the text after " + std::to_string(table.count()) +
               (table.count() == 1 ? " point" : " points"),
           "at least 2 points");
    }
    return table;
  }

 private:
  // Moves to the next line; false at the end of the text.
  bool next_line() {
    // The first call has no earlier line end to step over. It returns true even for an empty text,
    // which then yields one line without fields.
    if (started_) {
      if (pos_ >= text_.size()) return false;
      // Past the line end of the current line.
      if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
      ++pos_;
      ++line_;
      if (pos_ >= text_.size()) return false;
    }
    started_ = true;
    line_start_ = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r')
      ++pos_;
    // pos_ is now at the line end (or the text's end).
    content_ = text_.substr(line_start_, pos_ - line_start_);
    // Only the tail is cut, so columns before the '#' stay right. A line holding just a comment
    // splits into no fields and is skipped.
    const std::size_t hash = content_.find('#');
    if (hash != std::string_view::npos) content_ = content_.substr(0, hash);
    return true;
  }

  int column_of(std::size_t offset) const { return static_cast<int>(offset) + 1; }
  // The column just after the last character that is not blank: for "0.5  # x" that is 4.
  int line_end_column() const {
    std::size_t end = content_.size();
    while (end > 0 && (content_[end - 1] == ' ' || content_[end - 1] == '\t'))
      --end;
    return column_of(end);
  }

  // The values of the line: separated by one comma (blanks around it allowed), or by blanks
  // and tabs alone.
  std::vector<Field> split() const {
    std::vector<Field> fields;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    const std::size_t n = content_.size();
    while (i < n && blank(content_[i]))
      ++i;
    if (i == n) return fields;
    // At the top of each round i is inside the line and on a character that is not blank. A comma
    // found there is therefore a leading or a doubled one: "0.5,,0.2" fails at column 5.
    for (;;) {
      if (content_[i] == ',')
        fail(column_of(i), "','", fields.empty() ? "a Mach number" : "a value after ','");
      const std::size_t start = i;
      while (i < n && !blank(content_[i]) && content_[i] != ',')
        ++i;
      fields.push_back({content_.substr(start, i - start), column_of(start)});
      while (i < n && blank(content_[i]))
        ++i;
      if (i == n) return fields;
      // When no comma follows, the blanks already passed were the separator and the next value
      // starts at i.
      if (content_[i] == ',') {
        const std::size_t comma = i;
        ++i;
        while (i < n && blank(content_[i]))
          ++i;
        if (i == n) fail(column_of(comma) + 1, "the line's end", "a value after ','");
      }
    }
  }

  double number(const Field& field, const char* what) const {
    std::string_view text = field.text;
    // from_chars does not accept a leading plus sign, so one is removed; messages still quote the
    // field as typed.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
      fail(field.column, quoted(field.text), std::string(what) + " within the range of a double");
    // The conversion must use up the whole field, which refuses "0.5x". The finite test is needed
    // because from_chars also reads "inf" and "nan".
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
      fail(field.column, quoted(field.text), std::string(what) + " (a decimal number)");
    return value;
  }

  [[noreturn]] void fail(int column, const std::string& found, const std::string& expected) const {
    // Builds the position as source:line:column, or as line:column when the source name is empty.
    std::string where = source_.empty() ? std::string() : std::string(source_) + ":";
    where += std::to_string(line_) + ":" + std::to_string(column) + ": ";
    error_stop(ErrorCode::illegal_argument, Place::drag_curve,
               where + "found " + found + ", expected " + expected);
  }

  std::string_view text_;
  std::string_view source_;
  // Between calls of next_line this rests on the line end that the next call steps over, or at the
  // end of the text.
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
  std::string_view content_;
  int line_ = 1;
  bool started_ = false;
};

[[noreturn]] void fail_bc(const std::string& why) {
  error_stop(ErrorCode::illegal_argument, Place::bc_curve, "BCs by Mach number: " + why);
}

// Works on a copy, so callers may pass knots in any order and their own stay untouched. The result
// is never empty, which bc_of_sorted needs for front().
std::vector<BcKnot> sorted_knots(std::span<const BcKnot> knots) {
  if (knots.empty()) fail_bc("no BC given");
  std::vector<BcKnot> sorted(knots.begin(), knots.end());
  for (const BcKnot& knot : sorted) {
    if (!std::isfinite(knot.mach) || knot.mach < 0)
      fail_bc("Mach " + shortest(knot.mach) + " is not a finite number of 0 or more");
    // BCs are divisors in bc_implied_curve, so zero has to be kept out.
    if (!std::isfinite(knot.bc) || !(knot.bc > 0))
      fail_bc("BC " + shortest(knot.bc) + " at Mach " + shortest(knot.mach) +
              " is not a finite number above 0");
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const BcKnot& a, const BcKnot& b) { return a.mach < b.mach; });
  // After the sort equal Mach numbers are neighbours, so one pass finds them. Left in, they would
  // make the BC depend on how the sort placed them.
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    if (sorted[k].mach == sorted[k - 1].mach)
      fail_bc("two BCs at Mach " + shortest(sorted[k].mach));
  }
  return sorted;
}

// The BC at m over knots sorted by Mach number.
double bc_of_sorted(BcForm form, const std::vector<BcKnot>& knots, double m) {
  // The first knot above m.
  const auto upper = std::upper_bound(knots.begin(), knots.end(), m,
                                      [](double x, const BcKnot& knot) { return x < knot.mach; });
  // Below the first knot its BC holds, and the early return keeps upper - 1 inside the vector.
  if (upper == knots.begin()) return knots.front().bc;
  const BcKnot& lower = *(upper - 1);
  // With 0.4 at Mach 1 and 0.5 at Mach 2, Mach 1.5 gives 0.4 as steps and 0.45 otherwise. From the
  // last knot on, both forms hold 0.5.
  if (form == BcForm::steps || upper == knots.end()) return lower.bc;
  return lower.bc + (m - lower.mach) * (upper->bc - lower.bc) / (upper->mach - lower.mach);
}

}  // namespace

DragTable parse_drag_curve(std::string_view text, std::string_view source) {
  return CurveReader(text, source).read();
}

// Starts with the header the reader skips, so a table that meets the reader's rules parses back to
// the same values.
std::string format_drag_curve(const DragTable& table) {
  std::string out = "mach,cd\n";
  for (const DragPair& pair : table.pairs()) {
    out += shortest(pair.mach);
    out += ',';
    out += shortest(pair.cd);
    out += '\n';
  }
  return out;
}

// Checks and sorts the knots on each call; bc_implied_curve does so once for its whole grid.
double bc_at_mach(BcForm form, std::span<const BcKnot> knots, double m) {
  return bc_of_sorted(form, sorted_knots(knots), m);
}

// Scales each CD so that CD over reference BC equals standard CD over the BC at that Mach number.
// With CD 0.3, BC 0.4 and reference 0.5 the new CD is 0.375, and both quotients are 0.75.
DragTable bc_implied_curve(const DragTable& standard, BcForm form, std::span<const BcKnot> knots,
                           double reference_bc, double max_mach_step) {
  const std::vector<BcKnot> sorted = sorted_knots(knots);
  if (!std::isfinite(reference_bc) || !(reference_bc > 0))
    fail_bc("reference BC " + shortest(reference_bc) + " is not a finite number above 0");
  if (!std::isfinite(max_mach_step) || !(max_mach_step > 0))
    fail_bc("Mach step " + shortest(max_mach_step) + " is not a finite number above 0");
  if (standard.count() < 2 || !standard.mach_increases_strictly())
    fail_bc("the standard table needs at least 2 pairs with increasing Mach numbers");

  const double first = standard.pairs().front().mach;
  const double last = standard.pairs().back().mach;
  std::vector<double> grid;
  for (const DragPair& pair : standard.pairs())
    grid.push_back(pair.mach);
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const double m = sorted[k].mach;
    // Knots at or beyond the table's ends add no point: the ends are in the grid already, and the
    // curve keeps the standard table's range.
    if (!(m > first && m < last)) continue;
    grid.push_back(m);
    // Below a step's knot the BC of the step under it still holds, up to the next double.
    if (form == BcForm::steps && k > 0) grid.push_back(std::nextafter(m, 0.0));
  }
  std::sort(grid.begin(), grid.end());
  // unique removes only neighbours, so it depends on the sort. A knot that matches a table Mach
  // number would otherwise appear twice and break the strict increase.
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());

  std::vector<DragPair> pairs;
  const auto add = [&](double m) {
    pairs.push_back(
        {m, standard.drag_coefficient(m) * reference_bc / bc_of_sorted(form, sorted, m)});
  };
  add(grid.front());
  for (std::size_t k = 1; k < grid.size(); ++k) {
    const double a = grid[k - 1];
    const double b = grid[k];
    // Between grid points the CD is divided by a BC that may vary, which straight segments follow
    // only when they are short. A gap of 0.25 with a step of 0.1 gives 3 pieces, so two points are
    // added inside.
    const double pieces = std::ceil((b - a) / max_mach_step);
    // The limit is applied before the cast, so a tiny step cannot overflow int; in that case the
    // pieces may be longer than max_mach_step.
    const int n = pieces < 1 ? 1 : static_cast<int>(std::min(pieces, 1e6));
    for (int j = 1; j < n; ++j)
      add(a + (b - a) * j / n);
    // Added as stored and not through the formula above, so rounding cannot move a table point or
    // a knot.
    add(b);
  }
  return DragTable::from_pairs(pairs);
}

double standard_sound_speed_fps(StandardAtmosphere atmosphere) {
  // Sound speed grows with the square root of absolute temperature, hence the offset added to 59
  // degrees Fahrenheit before the root.
  return coefficients_of(atmosphere).sound_speed_factor * std::sqrt(59 + RANKINE_OFFSET);
}

}  // namespace kv
