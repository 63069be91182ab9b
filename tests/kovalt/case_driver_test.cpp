#include "case_driver.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "console/memory_platform.hpp"
#include "kovalt/error.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Three pairs whose Mach numbers cover every speed the default case passes through.
constexpr std::string_view SMALL_TABLE = "0,0.2\r\n1,0.4\r\n5,0.3\r\n";

// ENTER at the drag type and at the fifteen questions of the case.
const std::string DEFAULT_CASE(16, '\n');

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A folder of its own for each test (tests may run in parallel processes).
fs::path scratch_dir() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return fs::temp_directory_path() /
         ("kovalt-driver-" + std::to_string(::getpid()) + "-" + test->name());
}

// Runs the driver in a working folder that holds the drag tables; the same folder stands in for
// the shipped tables, so nothing outside it is read.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_file("KvG1.DAT", SMALL_TABLE);
    previous_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_dir_);
    fs::remove_all(dir_);
  }
  void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string row(int r) const { return trimmed(screen.row_text(r)); }

  fs::path dir_ = scratch_dir();
  fs::path previous_dir_;
  MemoryScreen screen;
  OutputChannel out{screen};
  ScriptedKeyboard keys;
  FakeClock clock;
  Console console{out, keys, clock};
  MemoryPrinter printer;
  CaseDriver driver{console, printer, {".", dir_}};
};

TEST_F(Driver, FirstScreenShowsTheBannerThenTheDragQuestion) {
  screen.put(1, 1, 'X', Colors{});         // left over from before the program
  EXPECT_THROW(driver.run(), EndOfInput);  // no keys: it waits at the drag type

  const std::string expected[] = {
      "",
      "  Kovalt v4.1",
      "  1 June 2004",
      "",
      "  (Press ENTER to accept defaults in brackets)",
      "",
      "  (G1, G2, G5, G6, G7, G8, GI, GS, GL, RA4)",
      "ENTER DRAG TYPE [ G1 ] ?",
      "",
  };
  for (int r = 1; r <= 9; ++r)
    EXPECT_EQ(row(r), expected[r - 1]) << "row " << r;
  EXPECT_EQ(screen.row_text(8).substr(0, 25), "ENTER DRAG TYPE [ G1 ] ? ");

  EXPECT_EQ(screen.at(2, 3).colors, (Colors{7, 1}));
  EXPECT_EQ(screen.at(24, 80).colors, (Colors{7, 1}));  // the whole area in the new background
  EXPECT_EQ(screen.border_color(), 8);
  EXPECT_TRUE(out.key_line_shown());
  EXPECT_EQ(screen.at(25, 1).ch, '1');
  EXPECT_TRUE(screen.at(25, 1).reverse);
  EXPECT_EQ(screen.at(25, 73).ch, '0');
}

TEST_F(Driver, DefaultCaseRunsToTheClosingQuestionAndEndsOnN) {
  keys.answer(DEFAULT_CASE + "Y\n" + "N\n");  // hard copy, then no further case
  driver.run();

  EXPECT_TRUE(keys.used_up());
  EXPECT_EQ(driver.rows().row_count, 11);  // ranges 0, 50, ... 500
  EXPECT_EQ(printer.copies(), 1);
  EXPECT_NE(printer.bytes().find("DRAG FUNCTION:  G1"), std::string::npos);
  EXPECT_NE(printer.bytes().find("PROJECTILE IDENTIFICATION:  NONE"), std::string::npos);

  const int r = out.row();
  EXPECT_EQ(row(r - 1), "RUN ANOTHER CASE? (ENTER Y FOR YES, N FOR NO:) [ Y ] ? N");
  EXPECT_EQ(row(r - 2), "");
  EXPECT_EQ(row(r - 3), "");
  EXPECT_EQ(row(r - 4), "ENTER Y FOR YES, N FOR NO: [ N ] ? Y");
  EXPECT_EQ(row(r - 5), "DO YOU WANT HARD COPY OF THIS OUTPUT?");

  EXPECT_FALSE(out.key_line_shown());
  EXPECT_EQ(row(25), "");
}

TEST_F(Driver, SecondCaseOffersTheChosenTypeWithoutBannerOrClear) {
  write_file("KvT2.DAT", SMALL_TABLE);
  keys.answer("T2" + DEFAULT_CASE + "\n" + "Y\n");  // no hard copy, another case
  EXPECT_THROW(driver.run(), EndOfInput);           // waiting at the second drag type

  const int r = out.row();
  EXPECT_EQ(row(r), "ENTER DRAG TYPE [ T2 ] ?");
  EXPECT_EQ(row(r - 1), "  (G1, G2, G5, G6, G7, G8, GI, GS, GL, RA4)");
  EXPECT_EQ(row(r - 2), "");
  EXPECT_EQ(row(r - 3), "RUN ANOTHER CASE? (ENTER Y FOR YES, N FOR NO:) [ Y ] ? Y");
  EXPECT_EQ(screen.text().find("Kovalt v4.1"), std::string::npos);
  EXPECT_EQ(driver.inputs().drag_type, "T2");
}

TEST_F(Driver, SameTypeReadsItsFileAgainInTheNextCase) {
  driver.start_up();
  keys.answer(DEFAULT_CASE + "\n" + "Y\n");
  ASSERT_TRUE(driver.run_case());

  write_file("KvG1.DAT", "0,0.2\r\n1,0.4\r\n5");  // now ends inside a pair
  keys.answer("\n");
  try {
    driver.run_case();
    ADD_FAILURE() << "the changed file was not read";
  } catch (const Error& stop) {
    EXPECT_EQ(stop.code, ErrorCode::past_end_of_file);
  }
}

TEST(ClosingQuestion, OnlyExactNEnds) {
  struct Case {
    const char* typed;
    bool another;
  };
  const Case cases[] = {
      {"n", false}, {"N", false}, {"Y", true},  {"y", true},
      {"", true},   {"NO", true}, {"no", true}, {"x", true},
  };
  for (const Case& c : cases) {
    MemoryScreen screen;
    OutputChannel out{screen};
    ScriptedKeyboard keys(std::string(c.typed) + "\n");
    FakeClock clock;
    Console console{out, keys, clock};
    MemoryPrinter printer;
    CaseDriver driver(console, printer, {"."});

    EXPECT_EQ(driver.ask_run_another(), c.another) << '"' << c.typed << '"';
    EXPECT_EQ(trimmed(screen.row_text(1)) + trimmed(screen.row_text(2)), "");
    EXPECT_EQ(
        trimmed(screen.row_text(3)),
        trimmed(std::string("RUN ANOTHER CASE? (ENTER Y FOR YES, N FOR NO:) [ Y ] ? ") + c.typed));
    // Another case leaves one empty line before it begins.
    EXPECT_EQ(out.row(), c.another ? 5 : 4) << '"' << c.typed << '"';
  }
}

}  // namespace
}  // namespace kv
