// next_text on arbitrary lines: every call advances or ends, the position never passes the
// end, and each item is text of the line.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/line_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::InputLine line{std::string(reinterpret_cast<const char*>(data), size), 0};
  for (std::size_t calls = 0; calls <= size + 1; ++calls) {
    const std::size_t before = line.position;
    const std::string item = kv::next_text(line);
    if (line.position > line.text.size() || line.position < before) std::abort();
    if (!item.empty() && line.text.find(item) == std::string::npos) std::abort();
    if (line.position == line.text.size()) return 0;
    if (line.position == before) std::abort();  // stuck
  }
  std::abort();  // more calls than characters: it does not advance
}
