#pragma once
// Where a stream of output bytes goes: a file descriptor, or memory.

#include <string>
#include <string_view>

namespace kv {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // Everything written so far must reach its reader now: before a wait for a key, after a row
  // of the table.
  virtual void show() {}
};

// The bytes kept in memory.
class StringSink : public ByteSink {
 public:
  void write(std::string_view bytes) override { bytes_ += bytes; }
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace kv
