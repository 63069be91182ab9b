#include "kovalt/drag_table.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>

#include "ballistics/drag_lookup.hpp"
#include "kovalt/error.hpp"
#include "kovalt/parse_number.hpp"
#include "numbers/checked.hpp"

namespace kv {

namespace {

constexpr int END_OF_FILE_MARK = 26;
constexpr std::size_t VALUE_CAPACITY = 255;
constexpr std::size_t READ_CHUNK = 4096;

std::string in_quotes(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

// The bytes of a drag-table file, from memory or read from a descriptor a chunk at a time, so a
// file of any size needs no more memory than one chunk.
class ByteStream {
 public:
  explicit ByteStream(std::string_view bytes) : view_(bytes) {}
  ByteStream(int fd, std::string_view source) : fd_(fd), source_(source) {}

  // The next byte, or -1 at the end of the bytes.
  int peek() {
    if (pos_ == view_.size() && !refill()) return -1;
    return static_cast<unsigned char>(view_[pos_]);
  }
  void advance() { ++pos_; }

 private:
  bool refill() {
    if (fd_ < 0 || at_end_) return false;
    for (;;) {
      const ssize_t got = ::read(fd_, chunk_.data(), chunk_.size());
      if (got > 0) {
        view_ = std::string_view(chunk_.data(), static_cast<std::size_t>(got));
        pos_ = 0;
        return true;
      }
      if (got == 0) {
        at_end_ = true;
        return false;
      }
      if (errno != EINTR) {
        error_stop(ErrorCode::device_io, Place::drag_file_read,
                   "cannot read drag table file " + in_quotes(source_) + ": " + errno_text(errno));
      }
    }
  }

  std::string_view view_;
  std::size_t pos_ = 0;
  int fd_ = -1;
  std::string_view source_;
  bool at_end_ = false;
  std::array<char, READ_CHUNK> chunk_{};
};

// The bytes taken apart value by value.
class ValueReader {
 public:
  ValueReader(ByteStream& bytes, std::string_view source) : bytes_(bytes), source_(source) {}

  // No byte left, or the next one is the end-of-file mark; nothing after the mark is read.
  bool at_end() {
    const int next = bytes_.peek();
    return next < 0 || next == END_OF_FILE_MARK;
  }

  // The text of the next value (valid until the next call), with the separator after it
  // consumed. Nothing left to read: error 62.
  std::string_view next_value() {
    while (bytes_.peek() == ' ')
      bytes_.advance();
    if (at_end()) {
      error_stop(ErrorCode::past_end_of_file, Place::drag_file_past_end,
                 "drag table file " + in_quotes(source_) +
                     ": input past end of file (it ends inside a pair, or holds more after "
                     "the last pair than one line end)");
    }
    text_.clear();
    for (int ch = bytes_.peek(); ch >= 0; ch = bytes_.peek()) {
      if (ch == END_OF_FILE_MARK || ch == ',' || ch == ' ' || ch == '\r') break;
      bytes_.advance();
      if (ch == '\t' || ch == '\n') continue;
      text_ += static_cast<char>(ch);
      if (text_.size() == VALUE_CAPACITY) break;
    }
    // At the end of the file or at the mark this consumes nothing.
    skip_separator();
    return text_;
  }

 private:
  // Blanks, then one comma or one carriage return with the line feed right after it. Any
  // other byte begins the next value.
  void skip_separator() {
    int ch = bytes_.peek();
    while (ch == ' ' || ch == '\t' || ch == '\n') {
      bytes_.advance();
      ch = bytes_.peek();
    }
    if (ch == ',') {
      bytes_.advance();
    } else if (ch == '\r') {
      bytes_.advance();
      if (bytes_.peek() == '\n') bytes_.advance();
    }
  }

  ByteStream& bytes_;
  std::string_view source_;
  std::string text_;
};

// A table that takes no more pairs: the dialogue's 91st from a file, or one past INT_MAX.
[[noreturn, gnu::cold]] void fail_full(std::string_view source, int capacity) {
  error_stop(ErrorCode::subscript, Place::drag_table_full,
             "drag table" + (source.empty() ? std::string() : " file " + in_quotes(source)) +
                 " holds more than " + std::to_string(capacity) + " pairs");
}

// A value's text as a double; beyond the double range it is error 6.
double to_value(std::string_view text) {
  return checked::to_double(parse_number(text), Place::drag_value);
}

DragTable parse_values(ByteStream& bytes, std::string_view source) {
  DragTable table;
  ValueReader reader(bytes, source);
  // The end is tested only before a pair's Mach number, never between its two values.
  while (!reader.at_end()) {
    const std::string_view mach_text = reader.next_value();
    if (table.count() == DRAG_TABLE_CAPACITY) fail_full(source, DRAG_TABLE_CAPACITY);
    const double mach = to_value(mach_text);
    table.add(mach, to_value(reader.next_value()));
  }
  return table;
}

// Closes the descriptor on every way out, a thrown Error included.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void fail_open(const std::filesystem::path& file, const std::string& cause) {
  error_stop(ErrorCode::file_not_found, Place::drag_file_open,
             "cannot open drag table file " + in_quotes(file.string()) + ": " + cause);
}

[[noreturn]] void fail_open(const std::filesystem::path& file, int error) {
  fail_open(file, (error == ENOENT || error == ENOTDIR) ? "file not found" : errno_text(error));
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Whether `file` is a regular file (after its links) that this process may read. Anything else
// is passed over by the search, as a PATH lookup passes over what it cannot run.
bool is_readable_file(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) == 0;
}

// `name` in `dir`: the readable file of exactly that name, else the readable file whose name
// differs from it only in ASCII letter case (the least in byte order when there are several, so
// the choice does not depend on the order of the directory).
std::optional<std::filesystem::path> look_in(const std::filesystem::path& dir,
                                             const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path exact = dir / name;
  if (is_readable_file(exact)) return exact;

  std::error_code ec;
  std::optional<std::string> best;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry != name && equal_ignoring_ascii_case(entry, name) && (!best || entry < *best) &&
        is_readable_file(dir / entry))
      best = entry;
  }
  if (!best) return std::nullopt;
  return dir / *best;
}

[[noreturn, gnu::cold, gnu::noinline]] void fail_short_table(int count) {
  error_stop(ErrorCode::subscript, Place::drag_lookup,
             "drag table of " + std::to_string(count) + " pairs: a lookup needs at least 2");
}

}  // namespace

// ---- DragTable ----

DragTable DragTable::from_pairs(std::span<const DragPair> pairs) {
  DragTable table;
  table.pairs_.reserve(pairs.size());
  table.slope_.reserve(pairs.size());
  for (const DragPair& pair : pairs)
    table.add(pair.mach, pair.cd);
  return table;
}

void DragTable::add(double mach, double cd) {
  if (count_ == std::numeric_limits<int>::max()) fail_full({}, count_);
  const int k = count_++;
  pairs_.push_back({mach, cd});
  if (k >= 1) {
    const DragPair& lower = pairs_[k - 1];
    // The same quotient the lookup would form; left unchecked until a lookup uses it.
    slope_.push_back((cd - lower.cd) / (mach - lower.mach));
    increasing_ = increasing_ && lower.mach < mach;
  }
}

// The segment for Mach number m: the i whose pair i+1 is the first from the second pair on with
// mach[i+1] <= m false (greater than m, or unordered with it), capped at the last segment
// count-2, which also serves every m above the table.
int DragTable::segment_of(double m) const {
  const int last_segment = count_ - 2;
  if (increasing_) {
    // Over increasing Mach numbers the test holds for a leading run of pairs and fails for the
    // rest (for all of them when m is a NaN), so halving finds the same pair.
    const DragPair* const upper =
        std::partition_point(pairs_.data() + 1, pairs_.data() + last_segment + 1,
                             [m](const DragPair& pair) { return pair.mach <= m; });
    return static_cast<int>(upper - pairs_.data()) - 1;
  }
  // Any other table: a linear search from the first pair, eight Mach numbers per branch while
  // a whole block is inside the table, then one at a time.
  int p = 1;
#if defined(__SSE2__)
  // Each load takes a whole pair, the Mach number first.
  static_assert(sizeof(DragPair) == 2 * sizeof(double) && offsetof(DragPair, mach) == 0);
  const __m128d mm = _mm_set1_pd(m);
  // The Mach numbers of pairs j and j+1 in one register.
  const auto machs = [this](int j) {
    return _mm_unpacklo_pd(_mm_loadu_pd(&pairs_[static_cast<std::size_t>(j)].mach),
                           _mm_loadu_pd(&pairs_[static_cast<std::size_t>(j) + 1].mach));
  };
  for (; p + 7 <= last_segment; p += 8) {
    // cmpnle is "not (a <= b)": true for a greater or a NaN, as the loop test needs.
    const __m128d any =
        _mm_or_pd(_mm_or_pd(_mm_cmpnle_pd(machs(p), mm), _mm_cmpnle_pd(machs(p + 2), mm)),
                  _mm_or_pd(_mm_cmpnle_pd(machs(p + 4), mm), _mm_cmpnle_pd(machs(p + 6), mm)));
    if (_mm_movemask_pd(any) != 0) break;
  }
#endif
  while (p <= last_segment && pairs_[static_cast<std::size_t>(p)].mach <= m)
    ++p;
  return p - 1;
}

void DragTable::fail_lookup(int i) const {
  if (count_ < 2) fail_short_table(count_);
  // Raised by the same checked quotient that gave the slope.
  checked::div(pairs_[i + 1].cd - pairs_[i].cd, pairs_[i + 1].mach - pairs_[i].mach,
               Place::drag_segment);
  std::abort();  // a slope that is not finite always fails that quotient
}

double DragTable::drag_coefficient(double m) const {
  return detail::DragLookup::drag_coefficient(*this, m);
}

// ---- reading ----

DragTable parse_drag_table(std::string_view bytes, std::string_view source) {
  ByteStream stream(bytes);
  return parse_values(stream, source);
}

DragTable read_drag_table(int fd, std::string_view source) {
  ByteStream stream(fd, source);
  return parse_values(stream, source);
}

DragTable load_drag_table(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO without a writer would block the open for ever.
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) fail_open(file, errno);
  // Only a regular file is a drag table: a directory opens for reading, and a FIFO or a
  // device (/dev/zero) may never come to an end.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) fail_open(file, errno);
  if (S_ISDIR(info.st_mode)) fail_open(file, EISDIR);
  if (!S_ISREG(info.st_mode)) fail_open(file, "not a regular file");
  return read_drag_table(fd.get(), file.string());
}

// ---- finding the file ----

std::string drag_file_name(std::string_view drag_type) {
  return "Kv" + std::string(drag_type) + std::string(DRAG_FILE_EXTENSION);
}

std::vector<std::filesystem::path> drag_search_path(const char* table_dirs,
                                                    const std::filesystem::path& shipped_dir) {
  std::vector<std::filesystem::path> search{"."};
  if (table_dirs != nullptr) {
    std::string_view rest(table_dirs);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) search.emplace_back(dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (!shipped_dir.empty()) search.push_back(shipped_dir);
  return search;
}

std::filesystem::path find_drag_file(std::string_view drag_type,
                                     const std::vector<std::filesystem::path>& search) {
  const std::string name = drag_file_name(drag_type);
  // The name never leaves the folders it is looked for in.
  if (drag_type.find('/') != std::string_view::npos ||
      drag_type.find('\0') != std::string_view::npos) {
    std::string shown(drag_type);
    std::replace(shown.begin(), shown.end(), '\0', '?');
    error_stop(ErrorCode::file_not_found, Place::drag_file_open,
               "drag type " + in_quotes(shown) + " names no file: it holds \"/\" or a NUL");
  }
  std::string searched;
  for (const std::filesystem::path& dir : search) {
    if (auto found = look_in(dir, name)) {
      if (dir == ".") return std::filesystem::path(found->filename());
      return *found;
    }
    searched += searched.empty() ? "" : ", ";
    searched += dir == "." ? std::string("the working directory") : in_quotes(dir.string());
  }
  fail_open(name, "file not found in " + (searched.empty() ? std::string("no folder") : searched));
}

std::filesystem::path shipped_tables_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().parent_path() / KV_DATA_SUBDIR;
}

}  // namespace kv
