#include "trajectory/drag_table.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "kovalt/checked.hpp"
#include "kovalt/error.hpp"
#include "console/prompted_input.hpp"

namespace kv {

namespace {

constexpr char END_OF_FILE_MARK = 26;
constexpr std::size_t VALUE_CAPACITY = 255;

std::string in_quotes(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

// The bytes of a drag-table file taken apart value by value.
class ValueReader {
 public:
  ValueReader(std::string_view bytes, std::string_view name) : bytes_(bytes), name_(name) {}

  // No byte left, or the next one is the end-of-file mark; nothing after the mark is read.
  bool at_end() const { return pos_ >= bytes_.size() || bytes_[pos_] == END_OF_FILE_MARK; }

  // The text of the next value (valid until the next call), with the separator after it
  // consumed. Nothing left to read: error 62.
  std::string_view next_value() {
    while (pos_ < bytes_.size() && bytes_[pos_] == ' ')
      ++pos_;
    if (at_end()) {
      error_stop(ERR_PAST_END_OF_FILE, Place::drag_file_past_end,
                 "drag table file " + in_quotes(name_) +
                     ": input past end of file (it ends inside a pair, or holds more after "
                     "the last pair than one line end)");
    }
    text_.clear();
    while (pos_ < bytes_.size()) {
      const char ch = bytes_[pos_];
      if (ch == END_OF_FILE_MARK || ch == ',' || ch == ' ' || ch == '\r') break;
      ++pos_;
      if (ch == '\t' || ch == '\n') continue;
      text_ += ch;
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
    while (pos_ < bytes_.size() &&
           (bytes_[pos_] == ' ' || bytes_[pos_] == '\t' || bytes_[pos_] == '\n'))
      ++pos_;
    if (pos_ >= bytes_.size()) return;
    if (bytes_[pos_] == ',') {
      ++pos_;
    } else if (bytes_[pos_] == '\r') {
      ++pos_;
      if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    }
  }

  std::string_view bytes_;
  std::string_view name_;
  std::size_t pos_ = 0;
  std::string text_;
};

// A value's text as a double; beyond the double range it is error 6.
double to_value(std::string_view text) {
  return checked::to_double(parse_number(text), Place::drag_value);
}

// Closes the descriptor on every way out of load_drag_table, error_stop's throw included.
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
  error_stop(ERR_FILE_NOT_FOUND, Place::drag_file_open,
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

// `name` in `dir`: the entry of exactly that name, else the entry whose name differs from it
// only in ASCII letter case (the least in byte order when there are several, so the choice
// does not depend on the order of the directory).
std::optional<std::filesystem::path> look_in(const std::filesystem::path& dir,
                                             const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exact = dir / name;
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;

  std::optional<std::string> best;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (equal_ignoring_ascii_case(entry, name) && (!best || entry < *best)) best = entry;
  }
  if (!best) return std::nullopt;
  return dir / *best;
}

// Out of line, so that the lookup itself needs no stack frame for the message.
[[noreturn, gnu::cold, gnu::noinline]] void fail_short_table(int count) {
  error_stop(ERR_SUBSCRIPT, Place::drag_lookup,
             "drag table of " + std::to_string(count) + " pairs: a lookup needs at least 2");
}

// The segment for Mach number m: the i whose pair i+1 is the first from position 2 on with
// mach[i+1] <= m false (greater than m, or unordered with it), capped at the last segment
// count-1, which also serves every m above the table. A linear search from the first pair on
// every call, for any table, ordered or not; it compares eight positions per branch.
int segment_of(const std::array<double, DRAG_TABLE_CAPACITY + 1>& mach, int count, double m) {
  const int last_segment = count - 1;
#if defined(__SSE2__)
  // Blocks 2-9, 10-17, ... : the last one that can start at or below position count-1 ends
  // inside the array. Positions past count-1 may be read; a hit there is capped away.
  static_assert(2 + (DRAG_TABLE_CAPACITY - 3) / 8 * 8 + 7 <= DRAG_TABLE_CAPACITY);
  const __m128d mm = _mm_set1_pd(m);
  for (int p = 2; p <= last_segment; p += 8) {
    const double* q = mach.data() + p;
    // cmpnle is "not (a <= b)": true for a greater or a NaN, as the loop test needs.
    const __m128d any = _mm_or_pd(
        _mm_or_pd(_mm_cmpnle_pd(_mm_loadu_pd(q), mm), _mm_cmpnle_pd(_mm_loadu_pd(q + 2), mm)),
        _mm_or_pd(_mm_cmpnle_pd(_mm_loadu_pd(q + 4), mm), _mm_cmpnle_pd(_mm_loadu_pd(q + 6), mm)));
    const int hits = _mm_movemask_pd(any);
    if (hits != 0) {
      // The hit within the block by the same compare one at a time: the position then
      // follows from predicted branches, not from the compare results, so the interpolation
      // that needs it can start before the Mach number is known.
      int j = p;
      while (mach[j] <= m)
        ++j;
      return std::min(j - 1, last_segment);
    }
  }
  return last_segment;
#else
  int i = 1;
  while (i < last_segment && mach[i + 1] <= m)
    ++i;
  return i;
#endif
}

}  // namespace

double DragTable::drag_coefficient(double m) const {
  if (count < 2) fail_short_table(count);
  const int i = segment_of(mach, count, m);
  const double slope = checked::div(cd[i + 1] - cd[i], mach[i + 1] - mach[i], Place::drag_segment);
  return cd[i] + (m - mach[i]) * slope;
}

void parse_drag_table(std::string_view bytes, DragTable& table, std::string_view name) {
  table = DragTable{};
  ValueReader reader(bytes, name);
  int k = 1;
  // The end is tested only before a pair's Mach number, never between its two values.
  while (!reader.at_end()) {
    const std::string_view mach_text = reader.next_value();
    if (k > DRAG_TABLE_CAPACITY) {
      error_stop(ERR_SUBSCRIPT, Place::drag_table_full,
                 "drag table file " + in_quotes(name) + " holds more than " +
                     std::to_string(DRAG_TABLE_CAPACITY) + " pairs");
    }
    table.mach[k] = to_value(mach_text);
    table.cd[k] = to_value(reader.next_value());
    ++k;
  }
  table.count = k - 1;
}

void load_drag_table(const std::filesystem::path& file, DragTable& table) {
  std::string bytes;
  {
    // O_NONBLOCK: a FIFO without a writer would block the open for ever.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) fail_open(file, errno);
    // Only a regular file is a drag table: a directory opens for reading, and a FIFO or a
    // device (/dev/zero) may never come to an end.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail_open(file, errno);
    if (S_ISDIR(info.st_mode)) fail_open(file, EISDIR);
    if (!S_ISREG(info.st_mode)) fail_open(file, "not a regular file");

    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        error_stop(
            ERR_DEVICE_IO, Place::drag_file_read,
            "cannot read drag table file " + in_quotes(file.string()) + ": " + errno_text(errno));
      }
      const std::size_t before = bytes.size();
      bytes.append(buffer, static_cast<std::size_t>(got));
      // Nothing after an end-of-file mark is ever used: stop reading there.
      if (std::memchr(bytes.data() + before, 26, static_cast<std::size_t>(got)) != nullptr) break;
    }
  }
  parse_drag_table(bytes, table, file.string());
}

std::filesystem::path find_drag_file(std::string_view drag_type,
                                     const std::filesystem::path& shipped_dir) {
  const std::string name = "Kv" + std::string(drag_type) + std::string(DRAG_FILE_EXTENSION);
  // The name never leaves the directories it is looked for in.
  if (drag_type.find('/') != std::string_view::npos ||
      drag_type.find('\0') != std::string_view::npos) {
    std::string shown(drag_type);
    for (char& ch : shown)
      if (ch == '\0') ch = '?';
    error_stop(ERR_FILE_NOT_FOUND, Place::drag_file_open,
               "drag type " + in_quotes(shown) + " names no file: it holds \"/\" or a NUL");
  }
  if (auto found = look_in(".", name)) return std::filesystem::path(found->filename());
  if (!shipped_dir.empty()) {
    if (auto found = look_in(shipped_dir, name)) return *found;
  }
  return name;
}

std::filesystem::path shipped_tables_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().parent_path() / KV_DATA_SUBDIR;
}

void select_drag_table(Console& console, CaseInputs& inputs, DragTable& table,
                       const std::filesystem::path& shipped_dir) {
  console.screen.print_text(DRAG_TYPE_LIST);
  console.screen.end_line();
  console.screen.print_text("ENTER DRAG TYPE");
  ask_text(console, inputs.drag_type);
  load_drag_table(find_drag_file(inputs.drag_type, shipped_dir), table);
}

}  // namespace kv
