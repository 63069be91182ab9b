/*
 * Reads cases one at a time from a file descriptor, as one JSON object per line or as CSV under a
 * header line. A line source turns blocks of bytes into lines; the reader's constructor consumes
 * the header and settles the format, and each later call makes one record of texts with their
 * origins. A fault within a record is stored in that record and reading goes on, but an overlong
 * line or record ends the reading after it is reported. Header faults are thrown as CaseFileError,
 * and failed reads as std::system_error.
 */
#include "rangecard/case_file.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

namespace kv::rangecard {

namespace {

constexpr std::size_t READ_BLOCK = 1 << 16;
constexpr std::size_t EXCERPT_CHARACTERS = 40;
// Bounds each wait for input while a stop is being watched, and so how late a stop is noticed when
// no input comes.
constexpr int STOP_CHECK_MS = 50;

bool is_blank_line(const std::string& line) {
  return line.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

UsageError line_fault(int line, int column, std::string reason) {
  return UsageError{"", "", std::move(reason), Origin{line, column}};
}

std::string too_long_reason(std::string_view what, const std::string& start) {
  return std::string(what) + " longer than " + std::string(MAX_LINE_TEXT) + ", starting \"" +
         start + "\"";
}

// Collects the members of one JSON object as texts: numbers keep the text they were written
// with, so they convert as the same text typed on the command line.
class CaseSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Keeps references to the line and the record, so both must outlive the parse.
  CaseSax(const std::string& line, int line_number, CaseRecord& record)
      : line_(line), line_number_(line_number), record_(record) {}

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& text) override { return scalar(text); }
  bool string(string_t& value) override { return scalar(value); }
  bool binary(binary_t&) override { return nested(); }
  // Depth 0 is the case object itself; an object inside it is refused.
  bool start_object(std::size_t) override {
    if (depth_++ == 0) return true;
    return nested();
  }
  // Remembers the name and key for the value event that follows; scalar, nested and
  // number_past_range all rely on them.
  bool key(string_t& name) override {
    key_name_ = name;
    const std::optional<Key> found = key_named(name);
    if (!found) return fail(column_of(name), "unknown key \"" + name + "\"");
    key_ = *found;
    return true;
  }
  // Once the outer object is closed, a later parse error means extra text behind it, and
  // parse_error words it so.
  bool end_object() override {
    if (--depth_ == 0) object_done_ = true;
    return true;
  }
  // Both answers are false, which stops the parser at the opening bracket.
  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail(1, "not a JSON object");
    return nested();
  }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) override {
    constexpr int NUMBER_OVERFLOW = 406;
    // At depth 1 the number is the value of the key just read, so the fault can be worded for that
    // key.
    if (error.id == NUMBER_OVERFLOW && depth_ == 1) return number_past_range(token);
    return fail(static_cast<int>(position),
                object_done_ ? "text after the JSON object" : "not valid JSON");
  }

 private:
  bool scalar(std::optional<std::string> text) {
    if (depth_ == 0) return fail(1, "not a JSON object");
    // Returns before the cell is touched, so a null neither fills the key nor counts as giving it
    // once.
    if (!text) return true;  // null: the default
    const int column = column_of(key_name_);
    std::optional<Cell>& cell = record_.texts[key_];
    if (cell) return fail(column, "key \"" + key_name_ + "\" given twice");
    cell = Cell{std::move(*text), Origin{line_number_, column}};
    return true;
  }
  // The parser refuses a number past the double range itself; the value's own check words it,
  // as for the same text on the command line.
  bool number_past_range(const std::string& text) {
    const int column = column_of(key_name_);
    CaseTexts alone;
    alone[key_] = Cell{text, Origin{line_number_, column}};
    // Resolves a set holding just this one cell, so an error found here concerns this number and
    // not other members of the case.
    auto resolved = resolve(alone, false);
    if (auto* error = std::get_if<UsageError>(&resolved)) {
      if (!record_.error) record_.error = std::move(*error);
      return false;
    }
    return fail(column, "a number beyond the range of a double");
  }
  bool nested() { return fail(column_of(key_name_), "a case value must be a number or a text"); }
  // Keeps the first error and returns false, which makes the parser stop.
  bool fail(int column, std::string reason) {
    if (!record_.error) record_.error = line_fault(line_number_, column, std::move(reason));
    return false;
  }
  // The column of the value of `name`: after the key's closing quote and the colon.
  int column_of(const std::string& name) const {
    const std::string quoted = "\"" + name + "\"";
    std::size_t at = line_.find(quoted);
    if (at == std::string::npos) return 1;
    at = line_.find(':', at + quoted.size());
    if (at == std::string::npos) return 1;
    at = line_.find_first_not_of(" \t", at + 1);
    return static_cast<int>(at == std::string::npos ? line_.size() : at) + 1;
  }

  const std::string& line_;
  int line_number_;
  CaseRecord& record_;
  int depth_ = 0;
  bool object_done_ = false;
  Key key_ = Key::id;
  std::string key_name_;
};

}  // namespace

// Makes bytes printable for a message: quotes, backslashes and bytes outside printable ASCII
// become \x and two hex digits, so a tab shows as \x09.
std::string excerpt(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  std::size_t used = 0;
  for (; used < bytes.size(); ++used) {
    const char c = bytes[used];
    const auto code = static_cast<unsigned char>(c);
    const bool plain = code >= 32 && code < 127 && c != '"' && c != '\\';
    // Tested before appending, so an escape is left out whole rather than cut; the "..." comes on
    // top of the limit.
    if (text.size() + (plain ? 1 : 4) > EXCERPT_CHARACTERS) break;
    if (plain) {
      text += c;
    } else {
      text += "\\x";
      text += HEX[code >> 4];
      text += HEX[code & 15];
    }
  }
  if (used < bytes.size()) text += "...";
  return text;
}

// Appends one read's worth of bytes to the buffer. False means the end of input or a stop, and
// stopped_ tells the two apart.
bool LineSource::fill() {
  if (eof_) return false;
  // Drops the lines already handed out, so the buffer does not grow with the file; scanned_ is an
  // index into the same buffer and must shift along.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  const std::size_t old_size = buffer_.size();
  // Room for the read is made in advance, so each way out has to shrink the buffer to the bytes
  // really held, or next would take the padding for input.
  buffer_.resize(old_size + READ_BLOCK);
  for (;;) {
    if (stop_requested()) {
      buffer_.resize(old_size);
      // Setting stopped_ as well keeps next from handing out a half-read last line.
      eof_ = stopped_ = true;
      return false;
    }
    // With a stop to watch, the wait for input is in short slices: a stop set by another
    // thread ends it, where a signal to this one would be needed to end a blocking read.
    if (stop_ != nullptr) {
      pollfd pfd{fd_, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, STOP_CHECK_MS);
      // Nothing to read yet, or a signal came: go round again, which looks at the stop first.
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    }
    const ssize_t got = ::read(fd_, buffer_.data() + old_size, READ_BLOCK);
    if (got >= 0) {
      buffer_.resize(old_size + static_cast<std::size_t>(got));
      if (got == 0) eof_ = true;
      return got > 0;
    }
    if (errno == EINTR) continue;
    int error = errno;
    // A descriptor set non-blocking by whoever handed it over: wait for its data as a blocking
    // read would.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      pollfd pfd{fd_, POLLIN, 0};
      // Without a stop to watch, -1 waits with no time limit; with one, the wait is sliced as
      // above.
      if (::poll(&pfd, 1, stop_ != nullptr ? STOP_CHECK_MS : -1) >= 0 || errno == EINTR) continue;
      error = errno;
    }
    buffer_.resize(old_size);
    throw std::system_error(error, std::generic_category(), "cannot read the cases");
  }
}

// Does not return. The flags are set before the throw, so a later call to next gives false instead
// of resuming in the middle of the line. The line is not counted yet, hence the + 1.
void LineSource::too_long() {
  // One byte more than an excerpt can show, so that excerpt sees there is more and adds "...".
  const std::size_t shown = std::min(buffer_.size() - start_, EXCERPT_CHARACTERS + 1);
  eof_ = stopped_ = true;
  throw LineTooLong{line_number_ + 1, excerpt(std::string_view(buffer_).substr(start_, shown))};
}

// Gives the next line without its LF or CR LF; false at the end of input or after a stop.
bool LineSource::next(std::string& line) {
  if (stopped_) return false;
  std::size_t end = 0;
  for (;;) {
    // Only the bytes not searched yet: a long line costs its length once, not once per block.
    end = buffer_.find('\n', scanned_);
    if (end != std::string::npos) break;
    scanned_ = buffer_.size();
    // One byte more than the limit may still be the CR of a CR LF.
    if (buffer_.size() - start_ > MAX_LINE_BYTES + 1) too_long();
    if (!fill()) {
      // After a stop the unfinished line is dropped; at a true end of input, leftover bytes count
      // as a line.
      if (stopped_ || start_ >= buffer_.size()) return false;
      end = buffer_.size();  // a last line without a line end
      break;
    }
  }
  std::size_t length = end - start_;
  if (length > 0 && buffer_[end - 1] == '\r') --length;
  // The check in the loop sees only lines whose end is not in the buffer yet, and lets one extra
  // byte pass; this one holds the exact limit.
  if (length > MAX_LINE_BYTES) too_long();
  line.assign(buffer_, start_, length);
  // Counts the line end too, if there is one. For "ab\r\ncd" the first line has length 2 but
  // consumes 4 bytes; the last consumes 2, where the min stops end + 1 from passing the buffer.
  const std::size_t consumed = std::min(end + 1, buffer_.size()) - start_;
  offset_ += consumed;
  start_ += consumed;
  scanned_ = start_;
  ++line_number_;
  return true;
}

// Tells without waiting whether there is something to read. Input that is readable may still hold
// only part of a line, so a following next can wait.
bool LineSource::ready() {
  if (eof_) return true;
  if (buffer_.find('\n', scanned_) != std::string::npos) return true;
  scanned_ = buffer_.size();
  pollfd pfd{fd_, POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0;
}

// Splits one record into cells paired with their columns. It takes the line by value because a
// quoted field that runs over the line end makes it grow: more supplies each further line, or
// returns false to refuse. On false, fault_column says where.
bool split_csv(std::string line, const std::function<bool(std::string&)>& more,
               std::vector<std::pair<std::string, int>>& cells, int& fault_column) {
  cells.clear();
  std::size_t i = 0;
  for (;;) {
    // Counted in the joined text, so after a field with line breaks the columns go on counting
    // from the record's first line.
    const int column = static_cast<int>(i) + 1;
    std::string cell;
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) {
          std::string next;
          if (!more(next)) {
            // An unclosed field is reported at its opening quote, not where the text ran out.
            fault_column = column;
            return false;
          }
          // The line source removed the line end, so it is put back as part of the field, as a
          // bare LF even where the file has CR LF.
          line += '\n';
          line += next;
          continue;
        }
        if (line[i] == '"') {
          // A doubled quote stands for one: "5"" x" becomes 5" x.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            cell += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cell += line[i++];
      }
      // After the closing quote only a comma or the end may follow.
      if (i < line.size() && line[i] != ',') {
        fault_column = static_cast<int>(i) + 1;
        return false;
      }
    } else {
      // A field that does not begin with a quote is taken as it stands, with any quotes inside it
      // kept.
      const std::size_t end = line.find(',', i);
      cell = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? line.size() : end;
    }
    cells.emplace_back(std::move(cell), column);
    // A comma at the end moves i to the line's size and the loop runs once more, so "a," gives "a"
    // at column 1 and an empty cell at column 3.
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

bool parse_json_case(const std::string& line, int line_number, CaseRecord& record) {
  record.line = line_number;
  // The parser takes a NUL for the end of its input: whatever follows one would go unread.
  const std::size_t nul = line.find('\0');
  if (nul != std::string::npos) {
    record.error = line_fault(line_number, static_cast<int>(nul) + 1, "a NUL byte in the line");
    return false;
  }
  CaseSax sax(line, line_number, record);
  const bool ok = nlohmann::json::sax_parse(line, &sax);
  // Makes sure a failed parse leaves an error, since the result is judged by record.error alone.
  if (!ok && !record.error) record.error = line_fault(line_number, 1, "not valid JSON");
  return !record.error;
}

// Reads the header at once, so the format and the columns are settled before the first next.
CaseReader::CaseReader(int fd, std::string name) : source_(fd), name_(std::move(name)) {
  try {
    read_header();
  } catch (const LineTooLong& fault) {
    throw CaseFileError{name_ + ":" + std::to_string(fault.line) + ": " +
                        too_long_reason("line", fault.excerpt)};
  }
  gauge_.bytes = gauge_.first_case;
}

void CaseReader::read_header() {
  std::string line;
  bool first_line = true;
  std::size_t line_start = 0;
  while (source_.next(line)) {
    // A byte-order mark, as spreadsheets write one, is not part of the first key.
    if (first_line && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    first_line = false;
    if (is_blank_line(line)) {
      // Tracks where the next line begins: the first JSON line is itself a case, so first_case
      // must be the offset before it.
      line_start = source_.offset();
      continue;
    }
    // Cannot be npos, as the line was just found not to be blank.
    const std::size_t first = line.find_first_not_of(" \t");
    if (line[first] == '{') {
      json_ = true;
      // Already taken from the source, so it is kept for the first call of next_json.
      pending_ = std::move(line);
      pending_line_ = source_.line_number();
      gauge_.first_case = line_start;
      return;
    }
    std::vector<std::pair<std::string, int>> cells;
    int fault = 0;
    const int header_line = source_.line_number();
    // The callback refuses further lines, so a quoted name in the header must close on the same
    // line.
    if (!split_csv(
            line, [](std::string&) { return false; }, cells, fault))
      throw CaseFileError{name_ + ":" + std::to_string(header_line) + ":" + std::to_string(fault) +
                          ": malformed header line"};
    for (const auto& [text, column] : cells) {
      const std::string key_name = trimmed(text);
      const std::optional<Key> key = key_named(key_name);
      const std::string where =
          name_ + ":" + std::to_string(header_line) + ":" + std::to_string(column) + ": ";
      if (!key) throw CaseFileError{where + "'" + excerpt(key_name) + "' is not a case option"};
      for (Key seen : columns_) {
        if (seen == *key) throw CaseFileError{where + "'" + key_name + "' named twice"};
      }
      // The order matters: next_csv matches cell k with columns_[k].
      columns_.push_back(*key);
    }
    gauge_.first_case = source_.offset();
    return;
  }
  gauge_.first_case = source_.offset();
}

// True means a record was produced, possibly one that carries an error; false means there are no
// more.
bool CaseReader::next(CaseRecord& record) {
  record = CaseRecord{};
  if (ended_) return false;
  try {
    if (!(json_ ? next_json(record) : next_csv(record))) return false;
  } catch (const LineTooLong& fault) {
    // Throws away whatever was filled in before the line source gave up.
    record = CaseRecord{};
    end_with(record, fault.line, too_long_reason("line", fault.excerpt));
  }
  // Relaxed order promises nothing between the two counters: another thread may see the new case
  // count with the old byte count.
  gauge_.cases.fetch_add(1, std::memory_order_relaxed);
  gauge_.bytes.store(source_.offset(), std::memory_order_relaxed);
  return true;
}

// The record still reaches the caller with its error; the call to next after that returns false.
void CaseReader::end_with(CaseRecord& record, int line, std::string reason) {
  record.line = line;
  record.error = line_fault(line, 0, std::move(reason));
  // What follows cannot be trusted to start a line: the rest of the file is not read.
  ended_ = true;
}

bool CaseReader::next_json(CaseRecord& record) {
  std::string line;
  int line_number = 0;
  if (pending_) {
    line = std::move(*pending_);
    // Moving the text out leaves the optional engaged, so without the reset the next call would
    // take it for a pending line again.
    pending_.reset();
    line_number = pending_line_;
  } else {
    do {
      if (!source_.next(line)) return false;
    } while (is_blank_line(line));
    line_number = source_.line_number();
  }
  // The result can be ignored, because a fault is already in the record and the lines after it are
  // still good to read.
  parse_json_case(line, line_number, record);
  return true;
}

bool CaseReader::next_csv(CaseRecord& record) {
  std::string line;
  do {
    if (!source_.next(line)) return false;
  } while (is_blank_line(line));
  // Taken before the split, which may read further lines and move the source's line number on.
  record.line = source_.line_number();
  std::vector<std::pair<std::string, int>> cells;
  int fault = 0;
  // A quoted field may take further lines; the record as a whole keeps to the line's limit.
  std::size_t record_bytes = line.size();
  // Copied now, because the line is moved into split_csv below.
  const std::string start = line.substr(0, EXCERPT_CHARACTERS + 1);
  bool too_long = false;
  const auto more = [&](std::string& next) {
    if (!source_.next(next)) return false;
    // The 1 is for the line end that split_csv puts back.
    record_bytes += 1 + next.size();
    too_long = record_bytes > MAX_LINE_BYTES;
    return !too_long;
  };
  const bool ok = split_csv(std::move(line), more, cells, fault);
  // Must come before the test of ok: refusing a line for length also makes split_csv fail, and
  // would be reported as a malformed field.
  if (too_long) {
    end_with(record, record.line, too_long_reason("CSV record", excerpt(start)));
    return true;
  }
  if (!ok) {
    record.error = line_fault(record.line, fault, "malformed CSV field");
    return true;
  }
  // Too few cells is no fault: the keys of the missing ones stay unset, like those of empty cells.
  if (cells.size() > columns_.size()) {
    record.error =
        line_fault(record.line, cells[columns_.size()].second, "more cells than the header names");
    return true;
  }
  for (std::size_t k = 0; k < cells.size(); ++k) {
    auto& [text, column] = cells[k];
    // An empty cell takes the default. A flag's cell says yes or no.
    if (trimmed(text).empty()) continue;
    // The text is stored with its blanks; trimming served only to find empty cells.
    record.texts[columns_[k]] = Cell{std::move(text), Origin{record.line, column}};
  }
  return true;
}

}  // namespace kv::rangecard
