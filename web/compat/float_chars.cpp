#include "float_chars.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// JavaScript's own number texts, which are the same by definition as to_chars's: the fewest
// digits that read back to the value, the nearest of them (toExponential with no argument),
// and an integer's exact digits (BigInt). Much faster than a search through printf.
EM_JS(int, kv_js_exponential, (double value, char* out, int size), {
  const text = value.toExponential();
  for (let i = 0; i < text.length && i < size; i++)
    HEAPU8[out + i] = text.charCodeAt(i);
  return text.length;
});
EM_JS(int, kv_js_integer, (double value, char* out, int size), {
  const text = BigInt(value).toString();
  for (let i = 0; i < text.length && i < size; i++)
    HEAPU8[out + i] = text.charCodeAt(i);
  return text.length;
});
#endif

namespace kv::compat {

namespace {

std::to_chars_result put(char* first, char* last, const std::string& text) {
  if (static_cast<std::size_t>(last - first) < text.size())
    return {last, std::errc::value_too_large};
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

// A decimal: `digits` (no leading zero) times 10^(exponent - digits.size() + 1).
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The p-digit decimal nearest to `value` (ties to even), from printf's %.*e.
Decimal nearest(double value, int p) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", p - 1, value);
  Decimal d;
  const char* c = text;
  for (; *c != 'e'; ++c) {
    if (*c >= '0' && *c <= '9') d.digits += *c;
  }
  d.exponent = std::atoi(c + 1);
  return d;
}

double value_of(const Decimal& d) {
  const std::string text = d.digits + "e" + std::to_string(d.exponent - int(d.digits.size()) + 1);
  return std::strtod(text.c_str(), nullptr);
}

// The p-digit decimal one unit of the last digit up or down (the magnitude).
Decimal step(Decimal d, bool up) {
  const int p = int(d.digits.size());
  int i = p - 1;
  if (up) {
    while (i >= 0 && d.digits[i] == '9')
      d.digits[i--] = '0';
    if (i < 0) {
      d.digits = "1" + std::string(p - 1, '0');
      ++d.exponent;
    } else {
      ++d.digits[i];
    }
  } else {
    while (i >= 0 && d.digits[i] == '0')
      d.digits[i--] = '9';
    --d.digits[i];
    if (d.digits[0] == '0') {
      d.digits = d.digits.substr(1) + "9";
      --d.exponent;
    }
  }
  return d;
}

// The fewest digits that read back to `magnitude` (positive, finite), the nearest of them.
Decimal shortest(double magnitude) {
#ifdef __EMSCRIPTEN__
  char text[40];
  const int size = kv_js_exponential(magnitude, text, sizeof text);
  Decimal js;
  int i = 0;
  for (; i < size && text[i] != 'e'; ++i) {
    if (text[i] != '.') js.digits += text[i];
  }
  js.exponent = std::atoi(std::string(text + i + 1, text + size).c_str());
  return js;
#endif
  for (int p = 1; p < 17; ++p) {
    const Decimal c = nearest(magnitude, p);
    const double back = value_of(c);
    if (back == magnitude) return c;
    // The nearest one reads back to a neighbour: the one on the value's other side may not, as
    // the gap below a power of two is half the gap above it.
    const Decimal other = step(c, back < magnitude);
    if (value_of(other) == magnitude) return other;
  }
  return nearest(magnitude, 17);
}

std::string scientific(const Decimal& d) {
  std::string text(1, d.digits[0]);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  const int e = d.exponent;
  text += e < 0 ? "e-" : "e+";
  const std::string digits = std::to_string(e < 0 ? -e : e);
  if (digits.size() < 2) text += '0';
  return text + digits;
}

// An integer in fixed notation is written with its exact digits, as to_chars writes it, not
// the shortest ones padded with zeros; it has as many.
std::string fixed(const Decimal& d, double magnitude) {
  const int p = int(d.digits.size());
  const int e = d.exponent;
  if (e < 0) return "0." + std::string(-e - 1, '0') + d.digits;
  if (e >= p - 1) {
    char text[400];
#ifdef __EMSCRIPTEN__
    return std::string(text, static_cast<std::size_t>(kv_js_integer(magnitude, text, sizeof text)));
#else
    std::snprintf(text, sizeof text, "%.0f", magnitude);
    return text;
#endif
  }
  return d.digits.substr(0, e + 1) + "." + d.digits.substr(e + 1);
}

std::string special(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::to_chars_result float_to_chars(char* first, char* last, double value) {
  if (!std::isfinite(value)) return put(first, last, special(value));
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return put(first, last, sign + "0");
  const Decimal d = shortest(std::fabs(value));
  const std::string f = fixed(d, std::fabs(value));
  const std::string s = scientific(d);
  return put(first, last, sign + (s.size() < f.size() ? s : f));
}

std::to_chars_result float_to_chars(char* first, char* last, double value, std::chars_format format,
                                    int precision) {
  if (!std::isfinite(value)) return put(first, last, special(value));
  const char* form = format == std::chars_format::fixed        ? "%.*f"
                     : format == std::chars_format::scientific ? "%.*e"
                                                               : "%.*g";
  const int size = std::snprintf(nullptr, 0, form, precision, value);
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), form, precision, value);
  text.resize(static_cast<std::size_t>(size));
  return put(first, last, text);
}

std::from_chars_result float_from_chars(const char* first, const char* last, double& value) {
  // The longest text from_chars would take: the number's own characters, in its grammar.
  const char* p = first;
  if (p != last && *p == '-') ++p;
  const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  const auto word = [&](const char* w) {
    const char* q = p;
    for (; *w != '\0'; ++w, ++q) {
      if (q == last || lower(*q) != *w) return static_cast<const char*>(nullptr);
    }
    return q;
  };
  const char* end = nullptr;
  bool nan_text = false;
  if (const char* inf = word("inf")) {
    const char* infinity = word("infinity");
    end = infinity ? infinity : inf;
  } else if (const char* nan = word("nan")) {
    end = nan;
    nan_text = true;
    // An optional (n-char-sequence) after it: letters, digits and underscores.
    const char* q = nan;
    if (q != last && *q == '(') {
      ++q;
      while (q != last && (std::isalnum(static_cast<unsigned char>(*q)) != 0 || *q == '_'))
        ++q;
      if (q != last && *q == ')') end = q + 1;
    }
  } else {
    const auto digit = [&](const char* q) { return q != last && *q >= '0' && *q <= '9'; };
    const char* q = p;
    bool digits = false;
    while (digit(q))
      ++q, digits = true;
    if (q != last && *q == '.') {
      ++q;
      while (digit(q))
        ++q, digits = true;
    }
    if (!digits) return {first, std::errc::invalid_argument};
    end = q;
    if (q != last && lower(*q) == 'e') {
      const char* e = q + 1;
      if (e != last && (*e == '+' || *e == '-')) ++e;
      if (digit(e)) {
        while (digit(e))
          ++e;
        end = e;
      }
    }
  }
  if (nan_text) {
    // Without its payload, as from_chars reads it.
    value = std::copysign(std::numeric_limits<double>::quiet_NaN(), *first == '-' ? -1.0 : 1.0);
    return {end, std::errc()};
  }
  const std::string text(first, end);
  errno = 0;
  const double parsed = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && (parsed == 0 || std::isinf(parsed)))
    return {end, std::errc::result_out_of_range};
  value = parsed;
  return {end, std::errc()};
}

}  // namespace kv::compat
