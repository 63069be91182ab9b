#pragma once
// Not installed: the bytes of the standard drag-table files, compiled into the engine. The
// definition is generated at build time (embed_drag_tables.cmake).

#include <array>
#include <string_view>

#include "kovalt/standard_drag_tables.hpp"

namespace kv::detail {

// The file of each standard drag function, byte for byte, in the order of DragFunction.
extern const std::array<std::string_view, STANDARD_DRAG_FUNCTIONS.size()> STANDARD_DRAG_FILES;

}  // namespace kv::detail
