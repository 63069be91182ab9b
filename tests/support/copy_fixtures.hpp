#pragma once
// A small case to make a printer copy of: a three-pair drag table and the two rows of the
// drag-free case at an interval of 100 yards.

#include <vector>

#include "kovalt/drag_table.hpp"
#include "report/trajectory_rows.hpp"

namespace kv::testing {

inline DragTable three_pairs() {
  return DragTable::from_pairs(std::vector<DragPair>{{0, 0.2629}, {0.5, 0.2032}, {1.2, 0.4805}});
}

inline RowStore two_rows() {
  RowStore store;
  store.rows[1] = {0, -1.5, 0, 2800, 0, 2800, 0, 0};
  store.rows[2] = {100, -3.716, 0, 2800.002, 0.10714, 2800, -3.4472, 0};
  store.row_count = 2;
  return store;
}

}  // namespace kv::testing
