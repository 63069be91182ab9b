#include "rangecard/progress.hpp"

#include <cmath>
#include <cstdio>

#include "console/output/fd_output.hpp"

namespace kv::rangecard {

namespace {

constexpr auto FIRST_DRAW = std::chrono::seconds(1);
constexpr auto REDRAW = std::chrono::milliseconds(100);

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

Progress::Progress(bool enabled, std::optional<std::size_t> total, int fd)
    : enabled_(enabled), total_(total), fd_(fd), start_(Clock::now()) {}

std::string Progress::line(std::size_t done, std::optional<std::size_t> total, double seconds) {
  std::string text = "rangecard: " + std::to_string(done);
  if (total) text += " of " + std::to_string(*total);
  text += " cases";
  if (seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + std::to_string(std::lround(rate)) + " cases/s";
    if (total && rate > 0 && *total >= done)
      text += ", " + duration_text(static_cast<double>(*total - done) / rate) + " left";
  }
  return text;
}

void Progress::update(std::size_t done, Clock::time_point now) {
  if (!enabled_ || now - start_ < FIRST_DRAW) return;
  if (shown_length_ > 0 && now - last_draw_ < REDRAW) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string text = line(done, total_, seconds);
  const std::size_t length = text.size();
  // Spaces over what is left of a longer line before.
  if (length < shown_length_) text.append(shown_length_ - length, ' ');
  text.insert(text.begin(), '\r');
  write_fully(fd_, text.data(), text.size());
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
