#pragma once
// The byte sink of a transcript on a file descriptor that is no terminal (a file or a pipe).

#include <string_view>

#include "console/output/byte_sink.hpp"
#include "console/output/fd_output.hpp"

namespace kv {

// Gathers the rows and writes them with one checked write per show, or sooner past
// FdOutput::FLUSH_THRESHOLD. A failed write is error 57 (place 121); after it all output is
// dropped. A show is where a noted signal ends the program (signal_stop.hpp): before every wait
// for a key and after every table row.
class FdTranscript : public ByteSink {
 public:
  explicit FdTranscript(int fd);
  void write(std::string_view bytes) override;
  void show() override;
  // Writes what is gathered, without looking for a signal.
  void flush() { out_.flush(); }
  bool pipe_closed() const { return out_.pipe_closed(); }

 private:
  FdOutput out_;
};

}  // namespace kv
