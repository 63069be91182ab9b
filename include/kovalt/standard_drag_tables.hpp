#pragma once
// The nine standard drag tables, compiled into the engine: a program that links it has them
// without a file to find or read.

#include <array>
#include <optional>
#include <string_view>

#include "kovalt/drag_table.hpp"

namespace kv {

// The standard drag functions, named as their drag types (the files KvG1.DAT ... KvRA4.DAT).
enum class DragFunction { G1, G2, G5, G6, G7, G8, GI, GS, RA4 };

// Every standard drag function, in the order of the enum.
inline constexpr std::array<DragFunction, 9> STANDARD_DRAG_FUNCTIONS = {
    DragFunction::G1, DragFunction::G2, DragFunction::G5, DragFunction::G6,  DragFunction::G7,
    DragFunction::G8, DragFunction::GI, DragFunction::GS, DragFunction::RA4,
};

// The name of a standard drag function: "G1", "G2", ... "RA4". A value that is none of the
// enumerators is Error 5.
std::string_view drag_function_name(DragFunction function);

// The standard drag function of that name, ASCII letter case ignored ("g7" and "Ra4" name
// one); empty for every other text, surrounding blanks included.
std::optional<DragFunction> drag_function_named(std::string_view name);

// The table of a standard drag function: the pairs of its shipped file, to the bit. Built on
// first use from bytes compiled into the engine (no I/O), once, and safe to call from several
// threads at once; the table lives until the program ends. A value that is none of the
// enumerators is Error 5.
const DragTable& standard_drag_table(DragFunction function);

}  // namespace kv
