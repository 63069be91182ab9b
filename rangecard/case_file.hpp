#pragma once
// Cases files: one case per CSV row under a header line of option names, or one JSON object
// per line; chosen by the first character that is not blank. Read as a stream, so a case is
// available as soon as its line has arrived.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rangecard/case_options.hpp"

namespace kv::rangecard {

// The longest line of a cases file, and the longest CSV record over several lines, without
// the line end: a file that never ends a line (a device of NUL bytes, a runaway quote) stops at
// once instead of filling the memory.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{1} << 20;
inline constexpr std::string_view MAX_LINE_TEXT = "1 MiB";

// The start of `bytes` for a message: at most 40 characters, with "..." when cut, and
// every byte outside printable ASCII (and the quote and backslash) as \xHH, so the excerpt of
// a binary line stays short and one line on a terminal.
std::string excerpt(std::string_view bytes);

// Thrown by LineSource::next for a line longer than MAX_LINE_BYTES, once that many bytes of it
// are read; the source ends there.
struct LineTooLong {
  int line = 0;
  std::string excerpt;  // of the line's start, already escaped
};

// Lines of a file descriptor, read in blocks.
class LineSource {
 public:
  explicit LineSource(int fd) : fd_(fd) {}
  // The next line without its line end (a CR before the LF is dropped too); false at the end.
  // A read error throws std::system_error; a line too long throws LineTooLong. A descriptor
  // without data yet (O_NONBLOCK) is waited for. `stop` set before a read, or while one
  // waits for input (it is looked at every 50 ms then), ends the input.
  bool next(std::string& line);
  // A whole line is buffered, or the end: next() returns without waiting.
  bool ready();
  int line_number() const { return line_number_; }
  // Bytes consumed so far.
  std::size_t offset() const { return offset_; }
  void set_stop(const std::atomic<bool>* stop) { stop_ = stop; }

 private:
  bool fill();
  bool stop_requested() const { return stop_ != nullptr && stop_->load(); }
  [[noreturn]] void too_long();

  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;  // buffer_ holds no line end from start_ up to here
  bool eof_ = false;
  bool stopped_ = false;  // by `stop` or a line too long: no more lines, not even a partial one
  int line_number_ = 0;
  std::size_t offset_ = 0;
  const std::atomic<bool>* stop_ = nullptr;
};

// How far a CaseReader has read, for the progress line on another thread.
struct ReadGauge {
  std::atomic<std::size_t> cases{0};
  std::atomic<std::size_t> bytes{0};  // the offset after the last case read
  std::size_t first_case = 0;         // the offset where the cases start (after a header)
};

// One case of a file: the line it starts on and its texts, or the fault that makes it unusable
// (a malformed line, an unknown key). Values are checked later, when the case is resolved.
struct CaseRecord {
  int line = 0;
  CaseTexts texts;
  std::optional<UsageError> error;
};

// A fault of the file as a whole (a bad CSV header): the run cannot start.
struct CaseFileError {
  std::string message;  // with the file name and the line
};

class CaseReader {
 public:
  // Reads up to the first case: the header of a CSV file. Throws CaseFileError.
  CaseReader(int fd, std::string name);
  bool is_json() const { return json_; }
  // The keys of the CSV header (empty for JSON Lines).
  const std::vector<Key>& columns() const { return columns_; }
  const std::string& name() const { return name_; }
  // The next case; false at the end of the file. A line too long is the last case, bad.
  bool next(CaseRecord& record);
  // The next case can be read without waiting.
  bool ready() { return pending_ || source_.ready(); }
  LineSource& source() { return source_; }
  const ReadGauge& gauge() const { return gauge_; }

 private:
  bool next_csv(CaseRecord& record);
  bool next_json(CaseRecord& record);
  void read_header();
  // `record` is the bad case `reason` at `line`, and the last one.
  void end_with(CaseRecord& record, int line, std::string reason);

  LineSource source_;
  std::string name_;
  bool json_ = false;
  bool ended_ = false;  // after a line too long
  ReadGauge gauge_;
  std::vector<Key> columns_;
  std::optional<std::string> pending_;  // the first JSON line, read while choosing the kind
  int pending_line_ = 0;
};

// The cells of one CSV record (RFC 4180: fields quoted with ", "" for a quote inside), with
// the 1-based column each starts at. A quoted field may go on over further lines: `more` is
// asked for the next line then (false: the quote is never closed). Returns false when a quote
// is not closed or text follows a closing quote; `fault_column` then says where.
bool split_csv(std::string line, const std::function<bool(std::string&)>& more,
               std::vector<std::pair<std::string, int>>& cells, int& fault_column);

// The texts of one JSON object; a fault names the key (or is about the line as a whole).
bool parse_json_case(const std::string& line, int line_number, CaseRecord& record);

}  // namespace kv::rangecard
