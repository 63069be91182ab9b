#include "hard_copy_question.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/memory_platform.hpp"
#include "report/printer_copy.hpp"
#include "support/copy_fixtures.hpp"

namespace kv {
namespace {

using testing::three_pairs;
using testing::two_rows;

constexpr double ELEVATION = 5.47;

// The question on an in-memory console, with a case to copy.
struct QuestionSetup {
  void offer(std::string_view answers) {
    keys.answer(answers);
    offer_printer_copy(console, device, inputs, ELEVATION, table, store);
  }
  // The copy itself, as print_copy lays it out.
  std::string copy() const {
    MemoryPrinter paper;
    OutputChannel channel(paper);
    print_copy(channel, inputs, ELEVATION, table, store);
    return paper.bytes();
  }
  MemoryScreen screen;
  OutputChannel out{screen};
  ScriptedKeyboard keys;
  FakeClock clock;
  Console console{out, keys, clock};
  MemoryPrinter device;
  CaseInputs inputs;
  DragTable table = three_pairs();
  RowStore store = two_rows();
};

class Question : public ::testing::Test, protected QuestionSetup {};

std::string screen_row(const std::string& text) {
  return text + std::string(LINE_WIDTH - text.size(), ' ');
}

TEST_F(Question, OtherAnswersAskAgainAfterAnEmptyLine) {
  offer("yes\nNO\nX\ny\n");
  int row = 1;
  for (const char* typed : {"yes", "NO", "X"}) {
    EXPECT_EQ(screen.row_text(row), screen_row("DO YOU WANT HARD COPY OF THIS OUTPUT?"));
    EXPECT_EQ(screen.row_text(row + 1),
              screen_row(std::string("ENTER Y FOR YES, N FOR NO: [ N ] ? ") + typed));
    EXPECT_EQ(screen.row_text(row + 2), screen_row(""));
    row += 3;
  }
  EXPECT_EQ(screen.row_text(row), screen_row("DO YOU WANT HARD COPY OF THIS OUTPUT?"));
  EXPECT_EQ(screen.row_text(row + 1), screen_row("ENTER Y FOR YES, N FOR NO: [ N ] ? y"));
  EXPECT_EQ(out.row(), row + 2);  // no empty line after the accepted answer
  EXPECT_TRUE(keys.used_up());
}

// Only Y or y prints, the whole copy once; N, n or ENTER alone prints nothing; any other answer
// asks again. The answer leaves the cursor at the start of the line under the question.
TEST(QuestionAnswers, OnlyYPrintsTheCopyAndOnlyNOrEnterDeclines) {
  struct Case {
    std::string_view typed;
    int copies;
    int questions;
  };
  const Case cases[] = {
      {"\n", 0, 1},  {"n\n", 0, 1},      {"N\n", 0, 1},   {"y\n", 1, 1},
      {"Y\n", 1, 1}, {"yes\nN\n", 0, 2}, {"X\n\n", 0, 2}, {"YES\ny\n", 1, 2},
  };
  for (const Case& c : cases) {
    QuestionSetup question;
    question.offer(c.typed);
    EXPECT_EQ(question.device.copies(), c.copies) << c.typed;
    EXPECT_EQ(question.device.bytes(), c.copies == 1 ? question.copy() : "") << c.typed;
    EXPECT_EQ(question.out.row(), 3 * c.questions) << c.typed;
    EXPECT_EQ(question.out.column(), 1) << c.typed;
    EXPECT_TRUE(question.keys.used_up()) << c.typed;
  }
}

}  // namespace
}  // namespace kv
