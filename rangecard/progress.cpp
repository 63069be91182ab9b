/*
 * Keeps one status line on a terminal up to date while cases are worked off. Progress::update
 * decides whether a draw is due, reads the counters behind the file's gauge, lets share_done turn
 * them into an estimate and line into text, and writes that over the line before. The length of
 * the line on show links the calls: update pads by it, and clear blanks that many columns and then
 * sets it to zero.
 */
#include "rangecard/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/output/fd_output.hpp"
#include "rangecard/case_file.hpp"

namespace kv::rangecard {

namespace {

constexpr auto FIRST_DRAW = std::chrono::seconds(1);
constexpr auto REDRAW = std::chrono::milliseconds(100);

// Rounds to whole seconds before choosing a form, so 59.6 prints as "1:00" and not "60 s"; 3725
// gives "1:02:05".
std::string duration_text(double seconds) {
  const long whole = std::lround(seconds);
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) {
    char text[16];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
  }
  char text[24];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

}  // namespace

Progress::Progress(bool enabled, std::optional<FileReading> file, int fd)
    : enabled_(enabled), file_(file), fd_(fd), start_(Clock::now()) {}

std::optional<double> Progress::share_done(std::size_t done, std::size_t cases_read,
                                           std::size_t bytes_read, std::size_t file_bytes) {
  if (cases_read == 0 || bytes_read == 0) return std::nullopt;
  // A file that grew while it was read is at least as long as what was read of it.
  const double bytes = static_cast<double>(std::max(bytes_read, file_bytes));
  // With 50 cases in the first 1000 of 4000 bytes the file is taken to hold 200, so 20 done are a
  // share of 0.1.
  const double cases = static_cast<double>(cases_read) * bytes / static_cast<double>(bytes_read);
  return std::min(1.0, static_cast<double>(done) / cases);
}

std::string Progress::line(std::size_t done, std::optional<double> share, double seconds) {
  std::string text = "rangecard: " + std::to_string(done) + " cases";
  // Rounded down: 100% only once every case is done.
  if (share) text += ", " + std::to_string(static_cast<int>(*share * 100)) + "% of the file";
  if (seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + std::to_string(std::lround(rate)) + " cases/s";
    // A share of 0 would divide by zero. At 30 s and a share of 0.25 the rest is 30 * 0.75 / 0.25
    // = 90 s.
    if (share && *share > 0)
      text += ", " + duration_text(seconds * (1 - *share) / *share) + " left";
  }
  return text;
}

void Progress::update(std::size_t done, Clock::time_point now) {
  if (!enabled_ || now - start_ < FIRST_DRAW) return;
  // With no line on show, at first or after clear, the redraw interval does not hold the draw
  // back.
  if (shown_length_ > 0 && now - last_draw_ < REDRAW) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::optional<double> share;
  if (file_) {
    const ReadGauge& gauge = *file_->gauge;
    const std::size_t first = gauge.first_case;
    const std::size_t read = gauge.bytes.load(std::memory_order_relaxed);
    share = share_done(done, gauge.cases.load(std::memory_order_relaxed),
                       read > first ? read - first : 0,
                       file_->file_bytes > first ? file_->file_bytes - first : 0);
  }
  std::string text = line(done, share, seconds);
  const std::size_t length = text.size();
  // Spaces over what is left of a longer line before.
  if (length < shown_length_) text.append(shown_length_ - length, ' ');
  text.insert(text.begin(), '\r');
  write_fully(fd_, text.data(), text.size());
  // The length without the padding, so blanks are not counted as text to cover next time.
  shown_length_ = length;
}

void Progress::clear() {
  if (shown_length_ == 0) return;
  std::string blank = "\r";
  blank.append(shown_length_, ' ');
  blank += '\r';
  write_fully(fd_, blank.data(), blank.size());
  shown_length_ = 0;
}

}  // namespace kv::rangecard
