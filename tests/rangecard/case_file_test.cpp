#include "rangecard/case_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// A file in memory holding `text`, read from its start: a regular file, as fstat tells.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& text) : fd_(::memfd_create("cases", MFD_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(::lseek(fd_, 0, SEEK_SET), 0);
  }
  ~MemoryFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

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

// A descriptor set non-blocking by whoever handed it over, its writer slow: EAGAIN is a wait for
// the next bytes, not the end of the input nor an error.
TEST(LineSource, WaitsOnANonBlockingDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  std::thread writer([fd = fds[1]] {
    for (const char* part : {"velocity\n", "26", "00\n", "2700\n"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_GT(::write(fd, part, std::char_traits<char>::length(part)), 0);
    }
    ::close(fd);
  });
  LineSource source(fds[0]);
  std::vector<std::string> lines;
  std::string line;
  EXPECT_NO_THROW(while (source.next(line)) lines.push_back(line));
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(lines, (std::vector<std::string>{"velocity", "2600", "2700"}));
}

// Ctrl-C sets the stop flag: the input ends before the next read, and a line not ended yet is
// not taken for a last line.
TEST(LineSource, StopEndsTheInputWithoutAPartLine) {
  Piped pipe("velocity\n2600\n27");
  std::atomic<bool> stop{false};
  LineSource source(pipe.fd());
  source.set_stop(&stop);
  std::string line;
  ASSERT_TRUE(source.next(line));
  EXPECT_EQ(line, "velocity");
  stop = true;
  ASSERT_TRUE(source.next(line));  // already in the buffer
  EXPECT_EQ(line, "2600");
  EXPECT_FALSE(source.next(line));
}

TEST(LineSource, LinesUpToTheLimit) {
  const std::string longest(MAX_LINE_BYTES, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> lengths;  // of the lines read
    int too_long_at;                   // 0: no line is too long
  };
  for (const Case& c : {
           Case{"longest", longest + "\nab\n", {MAX_LINE_BYTES, 2}, 0},
           Case{"longest before CR LF", longest + "\r\nab\r\n", {MAX_LINE_BYTES, 2}, 0},
           Case{"longest, no line end", "a\n" + longest, {1, MAX_LINE_BYTES}, 0},
           Case{"one byte more", "a\n" + longest + "x\nab\n", {1}, 2},
           Case{"one byte more before CR LF", longest + "x\r\n", {}, 1},
           Case{"one byte more, no line end", "a\nb\n" + longest + "x", {1, 1}, 3},
           Case{"a CR inside is no line end", longest + "\rx\n", {}, 1},
       }) {
    SCOPED_TRACE(c.name);
    Piped pipe(c.text);
    LineSource source(pipe.fd());
    std::vector<std::size_t> lengths;
    std::string line;
    int too_long_at = 0;
    try {
      while (source.next(line))
        lengths.push_back(line.size());
    } catch (const LineTooLong& fault) {
      too_long_at = fault.line;
      EXPECT_EQ(fault.excerpt, std::string(40, 'x') + "...");
      EXPECT_FALSE(source.next(line));  // the source ends there
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(too_long_at, c.too_long_at);
    // Drain what the writer still has to write.
    char buffer[1 << 16];
    while (::read(pipe.fd(), buffer, sizeof buffer) > 0) {
    }
  }
}

TEST(Excerpt, ShortEscapedAndMarkedWhenCut) {
  EXPECT_EQ(excerpt(""), "");
  EXPECT_EQ(excerpt("velocity,bc"), "velocity,bc");
  EXPECT_EQ(excerpt(std::string(40, 'a')), std::string(40, 'a'));
  EXPECT_EQ(excerpt(std::string(41, 'a')), std::string(40, 'a') + "...");
  EXPECT_EQ(excerpt(std::string(12, '\0')),
            "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00...");
  EXPECT_EQ(excerpt("a\"b\\c\x1b[0m\t\xc3\xa9\x7f"), "a\\x22b\\x5cc\\x1b[0m\\x09\\xc3\\xa9\\x7f");
  // An escape that does not fit whole is left out.
  EXPECT_EQ(excerpt(std::string(38, 'a') + "\n"), std::string(38, 'a') + "...");
}

// A header line past the limit stops the run before any case, however long the input goes on:
// a device of NUL bytes ends at once.
TEST(CaseReader, HeaderTooLongStopsTheRun) {
  const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  try {
    CaseReader reader(zero, "/dev/zero");
    ADD_FAILURE() << "no error";
  } catch (const CaseFileError& error) {
    EXPECT_EQ(error.message,
              "/dev/zero:1: line longer than 1 MiB, starting "
              "\"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00...\"");
  }
  ::close(zero);
  Piped pipe("\n\n" + std::string(MAX_LINE_BYTES + 1, '{') + "\n");
  try {
    CaseReader reader(pipe.fd(), "loads.jsonl");
    ADD_FAILURE() << "no error";
  } catch (const CaseFileError& error) {
    EXPECT_EQ(error.message, "loads.jsonl:3: line longer than 1 MiB, starting \"" +
                                 std::string(40, '{') + "...\"");
  }
}

// A case line past the limit is a bad case, the last one: the cases before it stay, and what
// follows it is not read.
TEST(CaseReader, CaseLineTooLongIsTheLastCase) {
  const std::string runaway(MAX_LINE_BYTES + 1, '7');
  for (const std::string& text :
       {"velocity\n2600\n" + runaway + "\n2700\n",
        "{\"velocity\": 2600}\n" + runaway + "\n{\"velocity\": 2700}\n"}) {
    const std::vector<CaseRecord> records = read_all(text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(text_of(records[0], Key::velocity), "2600");
    ASSERT_TRUE(records[1].error);
    EXPECT_EQ(records[1].line, 2 + (text[0] == 'v' ? 1 : 0));
    EXPECT_EQ(records[1].error->origin.line, records[1].line);
    EXPECT_EQ(records[1].error->origin.column, 0);
    EXPECT_EQ(records[1].error->reason,
              "line longer than 1 MiB, starting \"" + std::string(40, '7') + "...\"");
  }
}

// A quote left open swallows the lines after it; the record as a whole keeps to the limit.
TEST(CaseReader, CsvRecordOverManyLinesKeepsToTheLimit) {
  std::string text = "velocity,id\n2600,one\n2700,\"open\n";
  for (std::size_t bytes = 0; bytes <= MAX_LINE_BYTES; bytes += 10)
    text += "123456789\n";
  text += "\"\n2800,after\n";
  const std::vector<CaseRecord> records = read_all(text);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(text_of(records[0], Key::id), "one");
  ASSERT_TRUE(records[1].error);
  EXPECT_EQ(records[1].line, 3);
  EXPECT_EQ(records[1].error->reason, "CSV record longer than 1 MiB, starting \"2700,\\x22open\"");
  // Just under the limit a record over many lines is whole.
  std::string fits = "velocity,id\n2700,\"";
  for (int k = 0; k < 1000; ++k)
    fits += "123456789\n";
  fits += "\"\n";
  const std::vector<CaseRecord> whole = read_all(fits);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FALSE(whole[0].error);
  EXPECT_EQ(text_of(whole[0], Key::id).size(), 10000u);
}

// The JSON parser stops at a NUL as at the end of its input: a NUL, and any text after the
// object but blanks, is a fault at its column. {"velocity":2600} is 17 characters.
TEST(CaseReader, JsonLineIsOneObjectAndBlanks) {
  struct Case {
    std::string line;
    int column;  // 0: a good case
    std::string reason;
  };
  using namespace std::string_literals;
  for (const Case& c : {
           Case{"{\"velocity\":2600}\0{\"velocity\":1}"s, 18, "a NUL byte in the line"},
           Case{"{\"velocity\":2600}\0"s, 18, "a NUL byte in the line"},
           Case{"{\"velocity\":\"26\0\"}"s, 16, "a NUL byte in the line"},
           Case{"{\"velocity\":2600} x", 19, "text after the JSON object"},
           Case{"{\"velocity\":2600}{\"velocity\":1}", 18, "text after the JSON object"},
           Case{"{\"velocity\":2600},", 18, "text after the JSON object"},
           Case{"{\"velocity\":2600} \t \r", 0, ""},
       }) {
    SCOPED_TRACE(c.line);
    CaseRecord record;
    EXPECT_EQ(parse_json_case(c.line, 4, record), c.column == 0);
    if (c.column == 0) {
      EXPECT_EQ(text_of(record, Key::velocity), "2600");
      continue;
    }
    ASSERT_TRUE(record.error);
    EXPECT_EQ(record.error->origin.line, 4);
    EXPECT_EQ(record.error->origin.column, c.column);
    EXPECT_EQ(record.error->reason, c.reason);
  }
}

// The parser itself refuses a number past the double range; the value check words it, as for
// the same text on the command line (a single-precision value says so).
TEST(CaseReader, JsonNumberPastTheRangeIsNamedAsOnTheCommandLine) {
  struct Case {
    std::string line;
    std::string option;
    int column;
    std::string reason;
  };
  for (const Case& c : {
           Case{"{\"bc\": 0.3, \"weight\": 1e99999}", "weight", 23, "beyond the range of a double"},
           Case{"{\"humidity\": -1e400}", "humidity", 14, "beyond the range of a single"},
           Case{"{\"id\": 1e400}", "", 8, "a number beyond the range of a double"},
       }) {
    SCOPED_TRACE(c.line);
    CaseRecord record;
    EXPECT_FALSE(parse_json_case(c.line, 3, record));
    ASSERT_TRUE(record.error);
    EXPECT_EQ(record.error->option, c.option);
    EXPECT_EQ(record.error->origin.line, 3);
    EXPECT_EQ(record.error->origin.column, c.column);
    EXPECT_EQ(record.error->reason, c.reason);
  }
}

// The gauge the progress line reads: the cases read and the offset after the last one, counted
// from where the cases start (after the header; before the blank lines ahead of a first JSON
// line, which is read with the header).
TEST(CaseReader, GaugeCountsTheCasesAndTheirBytes) {
  struct Case {
    std::string text;
    std::size_t first_case;  // the header "velocity,bc\n", or the blank line
    std::size_t after_one;   // "2600,0.3\n" or {"bc": 0.3}\n more
  };
  for (const Case& c : {Case{"velocity,bc\n2600,0.3\n\n2700,\"0.\n4\"\n", 12, 12 + 9},
                        Case{"\n{\"bc\": 0.3}\n{\"bc\": 0.4}\n", 1, 1 + 12}}) {
    MemoryFile file(c.text);
    CaseReader reader(file.fd(), "loads");
    const ReadGauge& gauge = reader.gauge();
    EXPECT_EQ(gauge.first_case, c.first_case);
    EXPECT_EQ(gauge.cases.load(), 0u);
    EXPECT_EQ(gauge.bytes.load(), c.first_case);
    CaseRecord record;
    ASSERT_TRUE(reader.next(record));
    EXPECT_EQ(gauge.cases.load(), 1u);
    EXPECT_EQ(gauge.bytes.load(), c.after_one);
    ASSERT_TRUE(reader.next(record));
    EXPECT_FALSE(reader.next(record));
    EXPECT_EQ(gauge.cases.load(), 2u);
    EXPECT_EQ(gauge.bytes.load(), c.text.size());
  }
}

}  // namespace
}  // namespace kv::rangecard
