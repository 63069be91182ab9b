// The free and the formatted form of a number. Both round twice: the exact binary value to
// 18 significant digits, then that decimal to the digits shown, on the next digit alone.

#include "kovalt/number_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kv {

namespace {

inline constexpr int EXACT_DIGITS = 18;

// A nonzero finite magnitude as 0.d * 10^exponent, d being EXACT_DIGITS decimal digits with
// the first one nonzero. Rounding an exact binary value to 18 digits is the first of the two
// rounding steps of both number forms.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

Decimal exact_decimal(double magnitude) {
  // Scientific with 17 decimals: 18 significant digits, correctly rounded (ties to even) from
  // the exact binary value, "d.ddddddddddddddddde+x" or "e-x", the text of printf's "%.17e"
  // without its multi-precision arithmetic (a fifth of the time).
  char buffer[64];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                                 std::chars_format::scientific, EXACT_DIGITS - 1);
  Decimal decimal;
  decimal.digits.reserve(EXACT_DIGITS);
  if (end.ec != std::errc()) {
    decimal.digits.assign(EXACT_DIGITS, '0');
    return decimal;
  }
  const std::string_view text(buffer, static_cast<std::size_t>(end.ptr - buffer));
  for (char ch : text.substr(0, text.find('e'))) {
    if (ch >= '0' && ch <= '9') decimal.digits += ch;
  }
  const std::size_t e_at = text.find('e');
  if (e_at != std::string_view::npos) {
    int exponent = 0;
    bool negative = false;
    for (char ch : text.substr(e_at + 1)) {
      if (ch == '-') negative = true;
      if (ch >= '0' && ch <= '9') exponent = exponent * 10 + (ch - '0');
    }
    decimal.exponent = (negative ? -exponent : exponent) + 1;
  }
  decimal.digits.resize(EXACT_DIGITS, '0');
  return decimal;
}

// Adds one unit in the last place of a digit string; true when the carry runs out of the
// first digit (the string then reads 1 followed by zeros, one digit longer).
bool increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

// Keeps the first `keep` digits; the next digit alone decides: 5 or more rounds up.
// Returns the digit string of the rounded value and whether the carry added a digit.
std::string round_digits(const std::string& digits, std::size_t keep, bool& carried) {
  carried = false;
  std::string kept = digits.substr(0, std::min(keep, digits.size()));
  if (keep < digits.size() && digits[keep] >= '5') carried = increment(kept);
  return kept;
}

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Inf" : "Inf";
}

// One parsed numeric field of a format text and the literal text around it.
struct FormatField {
  std::string before;
  bool found = false;
  int integer_positions = 0;
  bool has_point = false;
  int decimals = 0;
  std::string after;
  std::size_t next = 0;  // read position after the piece: next field start, or 0 at the end
};

bool field_starts_at(std::string_view text, std::size_t i) {
  if (text[i] == '#') return true;
  return text[i] == '.' && i + 1 < text.size() && text[i + 1] == '#';
}

FormatField parse_field(std::string_view text, std::size_t position) {
  FormatField field;
  std::size_t i = position < text.size() ? position : 0;
  while (i < text.size() && !field_starts_at(text, i))
    field.before += text[i++];
  if (i == text.size()) return field;
  field.found = true;
  while (i < text.size() && text[i] == '#') {
    ++field.integer_positions;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    field.has_point = true;
    ++i;
    while (i < text.size() && text[i] == '#') {
      ++field.decimals;
      ++i;
    }
  }
  while (i < text.size() && !field_starts_at(text, i))
    field.after += text[i++];
  field.next = i < text.size() ? i : 0;
  return field;
}

// The field filled with `value`: right-aligned body, "%" in front and widened when the
// integer digits need more positions than the field has.
std::string fill_field(const FormatField& field, double value) {
  const bool negative = value < 0;  // -0.0 is not below zero
  const long long decimals = field.decimals;
  long long width = field.integer_positions + decimals + (field.has_point ? 1 : 0);
  const long long available = field.integer_positions - (negative ? 1 : 0);

  std::string integer_digits;
  std::string decimal_digits(static_cast<std::size_t>(decimals), '0');
  std::string body;
  if (!std::isfinite(value)) {
    body = non_finite_text(value);
  } else {
    // Scaled: the rounded magnitude as a count of units of the last decimal position.
    std::string scaled;
    if (value != 0) {
      const Decimal decimal = exact_decimal(std::fabs(value));
      const long long keep = decimal.exponent + decimals;
      if (keep > 0) {
        bool carried = false;
        scaled = round_digits(decimal.digits, static_cast<std::size_t>(keep), carried);
        if (keep > static_cast<long long>(decimal.digits.size())) {
          scaled.append(static_cast<std::size_t>(keep) - decimal.digits.size(), '0');
        }
      } else if (keep == 0 && decimal.digits[0] >= '5') {
        scaled = "1";
      }
    }
    if (scaled.size() > static_cast<std::size_t>(decimals)) {
      const std::size_t split = scaled.size() - static_cast<std::size_t>(decimals);
      integer_digits = scaled.substr(0, split);
      decimal_digits = scaled.substr(split);
    } else {
      decimal_digits.replace(decimal_digits.size() - scaled.size(), scaled.size(), scaled);
    }
    if (negative) body += '-';
    if (!integer_digits.empty()) {
      body += integer_digits;
    } else if (available >= 1) {
      body += '0';
    }
    if (field.has_point) {
      body += '.';
      body += decimal_digits;
    }
  }

  // The extra positions the value needs beyond the field; for a finite value, the integer
  // digits beyond those available, which also makes the body fill the widened field exactly.
  long long extra = 0;
  if (std::isfinite(value)) {
    extra = static_cast<long long>(integer_digits.size()) - available;
  } else {
    extra = static_cast<long long>(body.size()) - width;
  }
  std::string text;
  if (extra > 0) {
    text += '%';
    width += extra;
  }
  if (static_cast<long long>(body.size()) < width) {
    text.append(static_cast<std::size_t>(width - static_cast<long long>(body.size())), ' ');
  }
  text += body;
  return text;
}

}  // namespace

std::string format_number(double value, int digits) {
  if (value == 0) return " 0 ";
  const std::string sign = std::signbit(value) ? "-" : " ";
  if (!std::isfinite(value)) return sign + non_finite_text(std::fabs(value)) + " ";
  digits = std::clamp(digits, 1, EXACT_DIGITS);

  const Decimal decimal = exact_decimal(std::fabs(value));
  bool carried = false;
  std::string d = round_digits(decimal.digits, static_cast<std::size_t>(digits), carried);
  int e = decimal.exponent;
  if (carried) {
    d.pop_back();  // 1 followed by zeros: keep the digit count, raise the exponent
    ++e;
  }
  while (d.size() > 1 && d.back() == '0')
    d.pop_back();
  const int n = static_cast<int>(d.size());

  if (e >= n && e <= digits)
    return sign + d + std::string(static_cast<std::size_t>(e - n), '0') + " ";
  if (e < n && n - e <= digits) {
    if (e > 0)
      return sign + d.substr(0, static_cast<std::size_t>(e)) + "." +
             d.substr(static_cast<std::size_t>(e)) + " ";
    return sign + "." + std::string(static_cast<std::size_t>(-e), '0') + d + " ";
  }
  std::string text = sign + d.substr(0, 1);
  if (n > 1) text += "." + d.substr(1);
  text += e - 1 >= 0 ? "E+" : "E-";
  text += std::to_string(std::abs(e - 1));
  return text + " ";
}

std::string format_next(NumericFormat& format, double value) {
  const FormatField field = parse_field(format.text, format.position);
  if (!field.found) {
    // A format without a field: the literal text, then the value in free form.
    format.position = 0;
    return field.before + format_number(value, DOUBLE_DIGITS);
  }
  format.position = field.next;
  return field.before + fill_field(field, value) + field.after;
}

}  // namespace kv
