// The answer items of a typed line; a pure function.

#include "console/line_input.hpp"

namespace kv {

namespace {

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n';
}

}  // namespace

// An exhausted line yields an empty item, just as two adjacent commas do: "12,,5" gives "12", ""
// and "5", then "" on every further call.
std::string next_text(InputLine& line) {
  const std::string& text = line.text;
  std::size_t i = line.position < text.size() ? line.position : text.size();
  while (i < text.size() && is_blank(text[i]))
    ++i;
  std::string item;
  if (i < text.size() && text[i] == '"') {
    const std::size_t start = i + 1;
    const std::size_t close = text.find('"', start);
    if (close == std::string::npos) {
      // Without a closing quote the rest of the line is the item, commas included.
      item = text.substr(start);
      i = text.size();
    } else {
      item = text.substr(start, close - start);
      // The comma after the quote is consumed here, or the next call would take it for an empty
      // item.
      i = close + 1;
      while (i < text.size() && is_blank(text[i]))
        ++i;
      if (i < text.size() && text[i] == ',') ++i;
    }
  } else if (i < text.size()) {
    const std::size_t comma = text.find(',', i);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    item = text.substr(i, end - i);
    i = comma == std::string::npos ? end : comma + 1;
  }
  line.position = i;
  return item;
}

}  // namespace kv
