/*
 * Turns the texts for wind zones, wind directions and target speed into numbers, and a parsed zone
 * into the engine's form. parse_wind_zones cuts the text into zones, reads start, speed and
 * vertical part, and hands what is left after the '@' to parse_direction. That reads a clock
 * position through clock_degrees, or else an angle with its unit. Text that does not fit ends in a
 * BadValue with the reason, and no state is kept between calls.
 */
#include "rangecard/wind.hpp"

#include <cctype>
#include <cmath>
#include <string>

namespace kv::rangecard {

namespace {

constexpr double DEGREES_PER_HOUR = 30;

// Refuses signs, points and empty text, so a clock position such as "-2:30" or "2.5:30" does not
// get as far as stod.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A clock hour from 0 to 12 and its minutes, in degrees.
double clock_degrees(double hours, double minutes, std::string_view text) {
  // The comparisons are negated so that a NaN fails them too. Minutes after 12 are refused: half
  // past twelve has to be given as 0:30, which is 15 degrees.
  if (!(hours >= 0 && hours <= 12) || !(minutes >= 0 && minutes < 60) ||
      (hours == 12 && minutes > 0))
    throw BadValue{"'" + std::string(text) + "': a clock position from 0 to 12"};
  // 2:30 gives 60 + 15 = 75 degrees; 12 gives 360, which fmod brings to 0, the same as hour 0.
  return std::fmod(hours * DEGREES_PER_HOUR + minutes * (DEGREES_PER_HOUR / 60), 360.0);
}

// The last word of `text` when it is one of `words`, cut off; else nothing.
std::string_view cut_word(std::string_view& text, std::initializer_list<std::string_view> words) {
  // The first match in list order wins, and `text` changes only on a match. The list's own
  // spelling is returned, so a caller can compare it with ==.
  for (std::string_view word : words) {
    if (text.size() >= word.size() && same_letters(text.substr(text.size() - word.size()), word)) {
      const std::string_view rest = text.substr(0, text.size() - word.size());
      // A word of its own, or right after the number ("3oclock").
      text = trim(rest);
      return word;
    }
  }
  return {};
}

}  // namespace

double parse_direction(std::string_view given) {
  std::string_view text = trim(given);
  if (text.empty()) throw BadValue{"no direction after '@'"};
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view hours = trim(text.substr(0, colon));
    const std::string_view minutes = trim(text.substr(colon + 1));
    // Minutes need two digits: "2:5" is refused rather than read as 2:05 or 2:50.
    if (!all_digits(hours) || !all_digits(minutes) || minutes.size() != 2)
      throw BadValue{"'" + std::string(text) + "': not a clock position (H:MM)"};
    return clock_degrees(std::stod(std::string(hours)), std::stod(std::string(minutes)), text);
  }
  // An hour: a bare number, or one with the clock's word.
  std::string_view number = text;
  // Works on a copy, so the angle parse below still sees the full text. The result is not needed:
  // with or without the word, what remains must be a number and nothing else. "3 o'clock" leaves 3
  // and gives 90 degrees, "90deg" falls through to the angle, and a bare 90 is refused as an hour.
  cut_word(number, {"o'clock", "oclock", "h"});
  if (!number.empty() && number_length(number) == number.size())
    return clock_degrees(parse_double(number, Quantity::plain), 0, text);
  try {
    return parse_double(text, Quantity::angle);
  } catch (const BadValue&) {
    throw BadValue{"'" + std::string(text) +
                   "': not a direction (a clock position 0 to 12, H:MM, or deg, MOA, mil)"};
  }
}

std::vector<WindInput> parse_wind_zones(std::string_view text, RangeUnit unit) {
  std::vector<WindInput> zones;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find_first_of(",;", begin);
    // For the last zone `end` is npos, and substr cuts the oversized count to what is left. A
    // trailing comma leaves an empty part, which is refused.
    const std::string_view part = trim(text.substr(begin, end - begin));
    if (part.empty()) throw BadValue{"an empty wind zone (START:SPEED@DIRECTION)"};
    const std::size_t at = part.find('@');
    if (at == std::string_view::npos)
      throw BadValue{"'" + std::string(part) + "': no '@' before the direction"};
    WindInput zone;
    // The colon is looked for before the '@' only, so the one in "5mph@2:30" is not taken for the
    // end of a zone start.
    std::string_view left = part.substr(0, at);
    const std::size_t colon = left.find(':');
    try {
      if (colon != std::string_view::npos) {
        zone.start_yd_or_m = parse_double(left.substr(0, colon), Quantity::range, unit);
        left = left.substr(colon + 1);
      }
      zone.speed_mph = parse_double(left, Quantity::wind);
    } catch (const BadValue& bad) {
      throw BadValue{"'" + std::string(part) + "': " + bad.reason};
    }
    std::string_view direction = trim(part.substr(at + 1));
    // "... up 2mph" or "... down 2mph": the vertical part.
    for (std::string_view word : {"up", "down"}) {
      std::size_t place = 0;
      // Tries the text after each space until one begins with the word. In "3 o'clock up 2mph" the
      // first space leads to "o'clock", the second to "up 2mph": the vertical part becomes 2 and
      // the direction is cut back to "3 o'clock".
      while ((place = direction.find(' ', place)) != std::string_view::npos) {
        const std::string_view after = trim(direction.substr(place));
        if (after.size() > word.size() && same_letters(after.substr(0, word.size()), word)) {
          try {
            const double vertical = parse_double(after.substr(word.size()), Quantity::wind);
            zone.vertical_mph = word == "up" ? vertical : -vertical;
          } catch (const BadValue& bad) {
            throw BadValue{"'" + std::string(part) + "': " + std::string(word) + " " + bad.reason};
          }
          direction = trim(direction.substr(0, place));
          break;
        }
        // Steps past this space, or find would return it again without end.
        ++place;
      }
    }
    zone.from_deg = parse_direction(direction);
    if (!(zone.start_yd_or_m >= 0))
      throw BadValue{"'" + std::string(part) + "': the zone must start at 0 or beyond"};
    // Strictly increasing, so two zones cannot share a start; the first may start beyond 0.
    if (!zones.empty() && !(zone.start_yd_or_m > zones.back().start_yd_or_m))
      throw BadValue{"'" + std::string(part) + "': each zone must start beyond the one before"};
    if (zones.size() == MAX_WIND_ZONES)
      throw BadValue{"more than " + std::to_string(MAX_WIND_ZONES) + " wind zones"};
    zones.push_back(zone);
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return zones;
}

double parse_target_speed(std::string_view given) {
  std::string_view text = trim(given);
  const std::string_view word = cut_word(text, {"left", "right"});
  const double speed = parse_double(text, Quantity::wind);
  if (word.empty()) return speed;
  // A minus sign and a side word would both set the direction, so the pair is refused. Otherwise
  // "10mph left" gives -10.
  if (speed < 0) throw BadValue{"a negative speed with a direction"};
  return word == "left" ? -speed : speed;
}

WindZone engine_zone(const WindInput& wind) {
  return wind_from(wind.start_yd_or_m, wind.speed_mph, wind.from_deg, wind.vertical_mph);
}

}  // namespace kv::rangecard
