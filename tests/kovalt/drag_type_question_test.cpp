/*
 * Asks for the drag type three times on one in-memory console and checks that the table returned
 * each time matches the file as it stands on disk at that moment. The inputs carry the chosen type
 * between calls as the offered default.
 */
#include "drag_type_question.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "console/memory_platform.hpp"
#include "support/drag_table_files.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace kv::testing;

using DragTypeQuestion = ScratchTables;

TEST_F(DragTypeQuestion, AsksTheTypeAndReadsItsFileInEveryCase) {
  write(work / "KvG1.DAT", THREE);
  write(shipped / "KvG7.DAT", numbered_pairs(5));
  MemoryScreen screen;
  OutputChannel out{screen};
  // Two plain ENTERs keep G1 for the first two calls. The third takes g7, which is stored in lower
  // case although its file is KvG7.DAT.
  ScriptedKeyboard keys("\n\ng7\n");
  FakeClock clock;
  Console console{out, keys, clock};
  CaseInputs inputs;
  const std::vector<fs::path> search{".", shipped};

  DragTable table = select_drag_table(console, inputs, search);
  EXPECT_EQ(inputs.drag_type, "G1");
  expect_pairs(table, THREE_PAIRS, "first case");

  write(work / "KvG1.DAT", "0,0.5\r\n1,0.6\r\n");
  table = select_drag_table(console, inputs, search);
  expect_pairs(table, {{0, 0.5}, {1, 0.6}}, "file changed between cases");

  table = select_drag_table(console, inputs, search);
  EXPECT_EQ(inputs.drag_type, "g7");
  expect_pairs(table, numbered_pairs_expected(5), "typed g7");

  const std::string list = "  (G1, G2, G5, G6, G7, G8, GI, GS, GL, RA4)";
  // Six rows of output and eighteen empty ones make up the 24-row area.
  EXPECT_EQ(screen.text(), list + "\nENTER DRAG TYPE [ G1 ] ?\n" + list +
                               "\nENTER DRAG TYPE [ G1 ] ?\n" + list +
                               "\nENTER DRAG TYPE [ G1 ] ? g7\n" + std::string(18, '\n'));
}

}  // namespace
}  // namespace kv
