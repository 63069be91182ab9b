// The drag-table reader on arbitrary files: it loads at most 90 pairs or stops with one of its
// error numbers; never a crash, a hang or a read out of bounds. The lookup that starts from a
// previous segment gives the plain search's bits.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ballistics/drag_lookup.hpp"
#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::DragTable table;
  try {
    table = kv::parse_drag_table(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const kv::Error& stop) {
    if (stop.code != kv::ErrorCode::past_end_of_file && stop.code != kv::ErrorCode::subscript &&
        stop.code != kv::ErrorCode::overflow)
      std::abort();
    return 0;
  }
  if (table.count() < 0 || table.count() > kv::DRAG_TABLE_CAPACITY) std::abort();
  if (table.count() >= 2) {
    int segment = static_cast<int>(size % 97);
    for (const kv::DragPair& pair : table.pairs()) {
      for (const double m : {pair.mach, pair.mach + 0.25, pair.mach - 0.25, 0.5}) {
        try {
          const double plain = table.drag_coefficient(m);
          const double hinted = kv::detail::drag_coefficient(table, m, segment);
          if (!(plain == hinted || (std::isnan(plain) && std::isnan(hinted)))) std::abort();
        } catch (const kv::Error& stop) {
          if (stop.code != kv::ErrorCode::division_by_zero && stop.code != kv::ErrorCode::overflow)
            std::abort();
        }
      }
    }
  }
  return 0;
}
