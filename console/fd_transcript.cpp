/*
 * Gathers transcript bytes and passes them on in batches.
 */
#include "console/fd_transcript.hpp"

#include "console/output/places.hpp"
#include "console/signal_stop.hpp"

namespace kv {

FdTranscript::FdTranscript(int fd)
    : out_(fd, "writing the transcript", console_place::transcript_write) {}

void FdTranscript::write(std::string_view bytes) {
  out_.append(bytes);
  if (out_.size() >= FdOutput::FLUSH_THRESHOLD) out_.flush();
}

void FdTranscript::show() {
  // A noted signal stops here first, with the gathered rows still unwritten.
  stop_if_signalled();
  out_.flush();
}

}  // namespace kv
