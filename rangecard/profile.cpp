#include "rangecard/profile.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <sstream>

namespace kv::rangecard {

namespace {

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool is_section(const std::string& line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool is_comment(const std::string& line) {
  return line.front() == '#' || line.front() == ';';
}

// The value part of an entry line, as written: after its '='.
std::string raw_value(const std::string& line) {
  const std::size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : trimmed(line.substr(equals + 1));
}

}  // namespace

std::variant<std::vector<ProfileEntry>, ProfileFault> read_profile(std::istream& in) {
  std::vector<ProfileEntry> entries;
  std::map<std::string, int> seen;  // name, line
  std::string physical;
  int number = 0;
  while (std::getline(in, physical)) {
    ++number;
    std::string line = trimmed(physical);
    if (line.empty() || is_comment(line) || is_section(line)) continue;
    const int first_line = number;
    // A list may go on over several lines; it is refused whole.
    if (raw_value(line).starts_with('[')) {
      while (line.back() != ']' && std::getline(in, physical)) {
        ++number;
        line += trimmed(physical);
      }
    }
    std::istringstream one(line);
    const std::vector<CLI::ConfigItem> items = CLI::ConfigTOML().from_config(one);
    if (items.size() != 1 || items[0].name.empty())
      return ProfileFault{first_line, "not a `name = value` line"};
    const CLI::ConfigItem& item = items[0];
    if (raw_value(line).starts_with('[') || item.inputs.size() != 1) {
      return ProfileFault{first_line, "'" + item.name +
                                          "' has several values (put a text with blanks or "
                                          "commas in quotes)"};
    }
    if (const auto [place, added] = seen.try_emplace(item.name, first_line); !added) {
      return ProfileFault{first_line, "'" + item.name + "' given twice (first on line " +
                                          std::to_string(place->second) + ")"};
    }
    entries.push_back({item.name, item.inputs[0], first_line});
  }
  if (in.bad()) return ProfileFault{0, "cannot be read"};
  return entries;
}

std::variant<std::string, Unwritable> profile_text(
    const std::vector<std::pair<std::string, std::string>>& options) {
  std::string text;
  for (const auto& [name, value] : options) {
    // A word of letters, digits and signs as it is; else in double quotes, or single ones round
    // a double quote, or double ones with each escaped when there are both. CLI11 takes the
    // quotes off and the escapes out.
    const bool word = !value.empty() && value.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789.+-/_") == std::string::npos;
    std::string written = value;
    if (!word && value.find('"') == std::string::npos) {
      written = '"' + value + '"';
    } else if (!word && value.find('\'') == std::string::npos) {
      written = '\'' + value + '\'';
    } else if (!word) {
      written.clear();
      for (const char c : value)
        written += c == '"' ? std::string("\\\"") : std::string(1, c);
      written = '"' + written + '"';
    }
    text += name + " = " + written + "\n";
  }
  std::istringstream back(text);
  const auto read = read_profile(back);
  if (const auto* fault = std::get_if<ProfileFault>(&read)) {
    const std::size_t at = fault->line > 0 ? static_cast<std::size_t>(fault->line) - 1 : 0;
    return Unwritable{options[std::min(at, options.size() - 1)].first};
  }
  // Each option on its own line: the first that does not read back is the one.
  const auto& entries = std::get<std::vector<ProfileEntry>>(read);
  for (std::size_t k = 0; k < options.size(); ++k) {
    if (k >= entries.size() || entries[k].name != options[k].first ||
        entries[k].value != options[k].second)
      return Unwritable{options[k].first};
  }
  return text;
}

}  // namespace kv::rangecard
