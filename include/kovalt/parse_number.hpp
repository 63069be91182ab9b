#pragma once
// The one text-to-number conversion of the system: typed answers, drag-table values and the
// values of rangecard's options all go through it.

#include <string_view>

namespace kv {

// The number at the start of `text`, or 0, in extended precision: blanks skipped; "&H", "&O",
// "&Q", "&B" or a bare "&" for a 16-bit integer in base 16, 8 or 2; else a sign, decimal digits
// with at most one ".", of which the first 18 significant ones count, and an exponent after
// "E", "e", "D" or "d". The rest of the text is ignored. A total decimal exponent of -4933 or
// less gives 0, one of 4933 or more 2^127 with its sign. Never throws.
long double parse_number(std::string_view text);

}  // namespace kv
