/*
 * Turns a comma-separated text of ballistic coefficients and speeds into knots of Mach number and
 * BC, or into a fault that points at the offending character. The reader cuts the text item by
 * item, converts both halves of an item, and checks the new speed against the knots gathered so
 * far. Pieces of text carry their position through every trim, so a fault deep inside an item
 * still counts from the start of the whole text. Faults are thrown inside the reader and become a
 * plain return value in parse_bc_bands.
 */
#include "rangecard/bc_bands.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "rangecard/quantity.hpp"

namespace kv::rangecard {

namespace {

constexpr std::string_view SPEED_FORMS = "a speed (2800fps, 850m/s, M2.1)";

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

struct Piece {
  std::string_view text;
  int character;  // of its first character, from 1
};

// `text` without its surrounding blanks, its position kept.
Piece trimmed(std::string_view text, int character) {
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
    ++character;
  }
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return {text, character};
}

class BandReader {
 public:
  BandReader(BcForm form, StandardAtmosphere atmosphere)
      : form_(form), sound_fps_(standard_sound_speed_fps(atmosphere)) {}

  BcBands read(std::string_view text) {
    BcBands bands;
    bands.form = form_;
    const char separator = form_ == BcForm::steps ? '>' : '@';
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = text.find(',', start);
      const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
      const Piece item = trimmed(text.substr(start, end - start), static_cast<int>(start) + 1);
      const bool last = comma == std::string_view::npos;
      // Catches an empty text, two commas in a row and a comma at the very end.
      if (item.text.empty()) {
        throw BandFault{item.character, last ? "the end" : "','",
                        form_ == BcForm::steps ? "a BC>SPEED" : "a BC@SPEED"};
      }
      // Without a separator this is npos, and the substr below then takes the whole item as the
      // BC.
      const std::size_t at = item.text.find(separator);
      const Piece bc_text = trimmed(item.text.substr(0, at), item.character);
      const double bc = bc_of(bc_text);
      if (at == std::string_view::npos) {
        if (form_ == BcForm::points || !last) {
          // Points just behind the BC, where the separator should stand: in "0.351>2800fps, 0.340,
          // 0.320" the second BC starts at character 16 and is 5 long, so the fault is at 21, the
          // comma.
          throw BandFault{bc_text.character + static_cast<int>(bc_text.text.size()),
                          last ? "the end" : "','",
                          "'" + std::string(1, separator) + "' and " + std::string(SPEED_FORMS)};
        }
        // The last step: below the lowest speed given.
        if (bands.knots.empty())
          throw BandFault{item.character, quoted(item.text), "a BC>SPEED before a BC alone"};
        // Mach 0 cannot clash with a given speed, since mach_of accepts only speeds above 0.
        bands.knots.push_back({0, bc});
        break;
      }
      const Piece speed_text =
          trimmed(item.text.substr(at + 1), item.character + static_cast<int>(at) + 1);
      const double mach = mach_of(speed_text);
      check_order(bands, speed_text, mach);
      bands.knots.push_back({mach, bc});
      last_speed_ = speed_text.text;
      if (last) break;
      start = comma + 1;
    }
    return bands;
  }

 private:
  double bc_of(const Piece& piece) const {
    double bc = 0;
    try {
      bc = parse_double(piece.text, Quantity::plain);
    } catch (const BadValue&) {
      throw BandFault{piece.character, quoted(piece.text), "a BC (a number above 0)"};
    }
    // Written as a negation so that a NaN fails too.
    if (!(bc > 0) || !std::isfinite(bc))
      throw BandFault{piece.character, quoted(piece.text), "a BC above 0"};
    return bc;
  }

  double mach_of(const Piece& piece) const {
    const std::string_view text = piece.text;
    const bool is_mach = !text.empty() && (text.front() == 'M' || text.front() == 'm');
    double value = 0;
    try {
      // Both notations end as Mach numbers: M2.1 gives 2.1 directly, while 2800fps at a sound
      // speed of 1120 ft/s would give 2.5.
      value = is_mach ? parse_double(text.substr(1), Quantity::plain)
                      : parse_double(text, Quantity::velocity) / sound_fps_;
    } catch (const BadValue&) {
      throw BandFault{piece.character, quoted(text), std::string(SPEED_FORMS)};
    }
    if (!(value > 0) || !std::isfinite(value))
      throw BandFault{piece.character, quoted(text), "a speed above 0"};
    return value;
  }

  void check_order(const BcBands& bands, const Piece& speed, double mach) const {
    for (const BcKnot& knot : bands.knots) {
      // Compares Mach numbers, so two speeds written in different units clash when they convert to
      // the same value.
      if (knot.mach == mach)
        throw BandFault{speed.character, quoted(speed.text), "a speed not given before"};
    }
    // Looking at the last knot is enough, because each earlier step has passed this same check.
    if (form_ == BcForm::steps && !bands.knots.empty() && !(mach < bands.knots.back().mach)) {
      throw BandFault{speed.character, quoted(speed.text) + " after " + quoted(last_speed_),
                      "a speed below " + quoted(last_speed_) + " (steps from the highest down)"};
    }
  }

  BcForm form_;
  double sound_fps_;
  // A view into the text given to read, kept so that an order fault can quote the previous speed
  // as it was written.
  std::string_view last_speed_;
};

}  // namespace

double BcBands::top_bc() const {
  // Points may come in any order, so the highest speed has to be searched for; without knots the
  // result is 0.
  const auto top = std::max_element(
      knots.begin(), knots.end(), [](const BcKnot& a, const BcKnot& b) { return a.mach < b.mach; });
  return top == knots.end() ? 0 : top->bc;
}

std::string BandFault::message() const {
  return "character " + std::to_string(character) + ": found " + found + ", expected " + expected;
}

std::variant<BcBands, BandFault> parse_bc_bands(std::string_view text, BcForm form,
                                                StandardAtmosphere atmosphere) {
  try {
    return BandReader(form, atmosphere).read(text);
  } catch (BandFault& fault) {
    return std::move(fault);
  }
}

}  // namespace kv::rangecard
