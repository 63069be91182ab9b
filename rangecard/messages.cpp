#include "rangecard/messages.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace kv::rangecard {

std::string case_place(const CaseReport& report, int line, const std::string& file_name) {
  if (line == 0) return {};
  return file_name + ":" + std::to_string(line) + ": case " + std::to_string(report.number) + ": ";
}

// Call it only for a report whose stability factor is set. std::to_chars gives the shortest digits
// that read back as the same double, so 0.97 shows as 0.97.
std::string unstable_message(const CaseReport& report, int line, const std::string& file_name) {
  std::array<char, 32> factor;
  const auto [end, ec] =
      std::to_chars(factor.data(), factor.data() + factor.size(), *report.stability_factor);
  (void)ec;  // 32 characters hold every double
  return case_place(report, line, file_name) + "stability factor " +
         std::string(factor.data(), end) + " below 1: the bullet is unstable";
}

std::string subsonic_message(const CaseReport& report, int line, const std::string& file_name) {
  std::string range = "its end";
  // There is no break, so with several Mach 1 marks the last one gives the range; 1043.27 in yards
  // shows as "1043.3 yards".
  for (const Mark& mark : *report.marks) {
    if (mark.kind != MarkKind::mach_1) continue;
    std::array<char, 64> text;
    std::snprintf(text.data(), text.size(), "%.1f %s", mark.row.range_yd_or_m,
                  report.record.physics.unit == RangeUnit::yards ? "yards" : "meters");
    range = text.data();
  }
  return case_place(report, line, file_name) + "the bullet goes subsonic (Mach 1) at " + range;
}

std::string one_line(const std::string& value) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (char c : value) {
    // Unsigned, so that the bytes of UTF-8 text count as 128 or more and pass through; negative
    // chars would fall under the test for codes below 32.
    const auto code = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (code < 32 || code == 127) {
      // High half first: byte 27 becomes \x1b, as 27 >> 4 is 1 and 27 & 15 is 11.
      text += "\\x";
      text += HEX[code >> 4];
      text += HEX[code & 15];
    } else {
      text += c;
    }
  }
  return text;
}

std::string usage_message(const UsageError& error, const std::string& file_name) {
  std::string text;
  if (error.origin.line > 0) {
    const std::string& file = error.origin.file ? *error.origin.file : file_name;
    text = file + ":" + std::to_string(error.origin.line) + ":";
    if (error.origin.column > 0) text += std::to_string(error.origin.column) + ":";
    text += " ";
  }
  if (!error.option.empty()) {
    if (error.origin.line == 0) text += "--";
    text += error.option;
    // A flag on the command line has no value to show.
    const std::optional<Key> key = key_named(error.option);
    // A value from a file is shown even for a flag, and so is the value of a name that matches no
    // key.
    if (error.origin.line > 0 || !key || !spec_of(*key).flag) text += " '" + error.value + "'";
    text += ": ";
  }
  text += error.reason;
  // Every part may hold outside text (a file name, a JSON key, a value): one line whatever.
  return one_line(text);
}

}  // namespace kv::rangecard
