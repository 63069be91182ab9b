#include "rangecard/case_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace kv::rangecard {
namespace {

// A pipe with `text` written into it and closed: the reader sees exactly these bytes.
class Piped {
 public:
  explicit Piped(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_fd_ = fds[0];
    writer_ = std::thread([fd = fds[1], text] {
      EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
    });
  }
  ~Piped() {
    writer_.join();
    ::close(read_fd_);
  }
  int fd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  std::thread writer_;
};

std::vector<CaseRecord> read_all(const std::string& text) {
  Piped pipe(text);
  CaseReader reader(pipe.fd(), "loads.csv");
  std::vector<CaseRecord> records;
  CaseRecord record;
  while (reader.next(record))
    records.push_back(record);
  return records;
}

std::string text_of(const CaseRecord& record, Key key) {
  return record.texts[key] ? record.texts[key]->text : "<none>";
}

TEST(CsvSplit, QuotesAsRfc4180) {
  struct Case {
    std::string line;
    std::vector<std::string> cells;
  };
  const auto no_more = [](std::string&) { return false; };
  for (const Case& c : {Case{"a,b,c", {"a", "b", "c"}}, Case{"", {""}}, Case{",,", {"", "", ""}},
                        Case{"\"x,y\",z", {"x,y", "z"}}, Case{"\"say \"\"hi\"\"\"", {"say \"hi\""}},
                        Case{"\"\",1", {"", "1"}}, Case{" 2800 ,x", {" 2800 ", "x"}}}) {
    std::vector<std::pair<std::string, int>> cells;
    int fault = 0;
    ASSERT_TRUE(split_csv(c.line, no_more, cells, fault)) << c.line;
    std::vector<std::string> texts;
    for (const auto& cell : cells)
      texts.push_back(cell.first);
    EXPECT_EQ(texts, c.cells) << c.line;
  }
  std::vector<std::pair<std::string, int>> cells;
  int fault = 0;
  EXPECT_FALSE(split_csv("1,\"open", no_more, cells, fault));
  EXPECT_EQ(fault, 3);
  EXPECT_FALSE(split_csv("\"a\"b,c", no_more, cells, fault));
  EXPECT_EQ(fault, 4);
}

TEST(CaseReader, CsvRowsUnderTheHeader) {
  const std::vector<CaseRecord> records = read_all(
      "drag, velocity ,bc,meters,id\r\n"
      "G7,2650,0.3,,\"load, heavy\"\r\n"
      "\n"
      ",800 m/s,,1\n"
      "G1,2800,0.4,0,\"two\n"
      "lines\"\n"
      "G1,1,2,3,4,5\n");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].line, 2);
  EXPECT_EQ(text_of(records[0], Key::drag), "G7");
  EXPECT_EQ(text_of(records[0], Key::id), "load, heavy");
  EXPECT_EQ(text_of(records[0], Key::meters), "<none>");  // empty: the default
  EXPECT_EQ(records[1].line, 4);
  EXPECT_EQ(text_of(records[1], Key::drag), "<none>");
  EXPECT_EQ(text_of(records[1], Key::velocity), "800 m/s");
  ASSERT_TRUE(records[1].texts[Key::velocity]);
  EXPECT_EQ(records[1].texts[Key::velocity]->origin.column, 2);
  EXPECT_EQ(text_of(records[2], Key::id), "two\nlines");
  ASSERT_TRUE(records[3].error);
  EXPECT_EQ(records[3].error->origin.line, 7);
  EXPECT_EQ(records[3].error->origin.column, 12);
}

TEST(CaseReader, ByteOrderMarkIsNoPartOfTheFirstKey) {
  const std::vector<CaseRecord> records = read_all("\xEF\xBB\xBFvelocity,bc\n2700,0.3\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(text_of(records[0], Key::velocity), "2700");
}

TEST(CaseReader, BadHeaderStopsTheRun) {
  for (const char* text : {"drag,speed\n1,2\n", "drag,drag\n", "velocity,\"bc\n"}) {
    Piped pipe(text);
    EXPECT_THROW(CaseReader(pipe.fd(), "loads.csv"), CaseFileError) << text;
  }
}

// Numbers keep the text they were written with, so 0.1 reads as the typed 0.1 does.
TEST(CaseReader, JsonLinesKeepTheNumberTexts) {
  const std::vector<CaseRecord> records = read_all(
      "\n  {\"velocity\": 2.65e3, \"bc\": 0.1, \"id\": \"x\\\"y\", \"meters\": true,"
      " \"zero\": null, \"to\": 1000}\n"
      "{\"velocity\": \"800 m/s\"}\n"
      "{\"speed\": 1}\n"
      "{\"velocity\": [1]}\n"
      "[1,2]\n"
      "{\"velocity\": 1, \"velocity\": 2}\n"
      "{\"bc\": 0.5\n");
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0].line, 2);
  EXPECT_FALSE(records[0].error);
  EXPECT_EQ(text_of(records[0], Key::velocity), "2.65e3");
  EXPECT_EQ(text_of(records[0], Key::bc), "0.1");
  EXPECT_EQ(text_of(records[0], Key::id), "x\"y");
  EXPECT_EQ(text_of(records[0], Key::meters), "true");
  EXPECT_EQ(text_of(records[0], Key::zero), "<none>");
  EXPECT_EQ(text_of(records[0], Key::to), "1000");
  EXPECT_EQ(text_of(records[1], Key::velocity), "800 m/s");
  for (std::size_t k = 2; k < records.size(); ++k) {
    ASSERT_TRUE(records[k].error) << k;
    EXPECT_EQ(records[k].error->origin.line, static_cast<int>(k) + 2);
  }
  EXPECT_NE(records[2].error->reason.find("speed"), std::string::npos);
  EXPECT_EQ(records[2].error->origin.column, 11);
}

}  // namespace
}  // namespace kv::rangecard
