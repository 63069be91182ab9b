#pragma once
// Profiles: files of options, a rifle, a load or the day's conditions, in the format CLI11 reads
// its configuration files in (TOML-style `name = value` lines, `#` comments, `[sections]` to
// group them; a name alone is a flag set). The names are rangecard's long options without
// their dashes; the sections only group the lines, whatever they are called.

#include <istream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kv::rangecard {

// One `name = value` line of a profile.
struct ProfileEntry {
  std::string name;   // without dashes; of a dotted name ("rifle.zero") the last part
  std::string value;  // as CLI11 reads it: quotes taken off; "true" for a name alone
  int line = 0;       // 1-based
};

// Why a profile cannot be read: the line (0 for the whole file) and what is wrong there.
struct ProfileFault {
  int line = 0;
  std::string reason;
};

// The entries of a profile, in order; each line read by CLI11's own reader. A line that is no
// entry, a list or a value of several words not in quotes, and a name given twice are faults.
std::variant<std::vector<ProfileEntry>, ProfileFault> read_profile(std::istream& in);

// An option whose value no profile line can hold so that it reads back the same (a line end, a
// '#', both kinds of quote).
struct Unwritable {
  std::string name;
};

// A profile that reads back as `options` (name, value) in order, one line each.
std::variant<std::string, Unwritable> profile_text(
    const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace kv::rangecard
