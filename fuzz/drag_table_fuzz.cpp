// The drag-table reader on arbitrary files: it loads at most 90 pairs or stops with one of its
// error numbers; never a crash, a hang or a read out of bounds.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kovalt/error.hpp"
#include "trajectory/drag_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::DragTable table;
  try {
    kv::parse_drag_table(std::string_view(reinterpret_cast<const char*>(data), size), table);
  } catch (const kv::Error& stop) {
    if (stop.code != kv::ERR_PAST_END_OF_FILE && stop.code != kv::ERR_SUBSCRIPT &&
        stop.code != kv::ERR_OVERFLOW)
      std::abort();
    return 0;
  }
  if (table.count < 0 || table.count > kv::DRAG_TABLE_CAPACITY) std::abort();
  if (table.count >= 2) {
    try {
      table.drag_coefficient(0.5);
    } catch (const kv::Error& stop) {
      if (stop.code != kv::ERR_DIVISION_BY_ZERO && stop.code != kv::ERR_OVERFLOW) std::abort();
    }
  }
  return 0;
}
