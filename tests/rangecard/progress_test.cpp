#include "rangecard/progress.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "rangecard/case_file.hpp"

namespace kv::rangecard {
namespace {

// Reads what is waiting in a pipe without blocking.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// A file of 100 header bytes and 100000 bytes of cases, of which the first 1000 cases took
// half: 2000 cases in all, so 500 done are a quarter of them.
TEST(Progress, DrawnAfterASecondRedrawnInPlaceAndCleared) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  ReadGauge gauge;
  gauge.first_case = 100;
  gauge.cases = 1000;
  gauge.bytes = 100 + 50000;
  const auto start = Progress::Clock::now();
  {
    Progress progress(true, FileReading{&gauge, 100 + 100000}, fds[1]);
    progress.update(10, start + std::chrono::milliseconds(900));
    EXPECT_EQ(drain(fds[0]), "");
    progress.update(500, start + std::chrono::milliseconds(1100));
    // 500 / 1.1 s = 455 cases/s; the other three quarters at that pace take 3.3 s.
    EXPECT_EQ(drain(fds[0]), "\rrangecard: 500 cases, 25% of the file, 455 cases/s, 3 s left");
    progress.update(501, start + std::chrono::milliseconds(1150));  // too soon to redraw
    EXPECT_EQ(drain(fds[0]), "");
    progress.update(900, start + std::chrono::milliseconds(1300));
    EXPECT_EQ(drain(fds[0]).front(), '\r');
    progress.clear();
    const std::string cleared = drain(fds[0]);
    EXPECT_EQ(cleared.front(), '\r');
    EXPECT_EQ(cleared.back(), '\r');
    EXPECT_EQ(cleared.find_first_not_of(" \r"), std::string::npos);
  }
  {
    Progress off(false, FileReading{&gauge, 100 + 100000}, fds[1]);
    off.update(1, start + std::chrono::seconds(5));
  }
  EXPECT_EQ(drain(fds[0]), "");
  ::close(fds[0]);
  ::close(fds[1]);
}

// The cases in a file estimated from the part read: its cases per byte times its size.
TEST(Progress, ShareOfTheFileFromTheBytesRead) {
  EXPECT_EQ(Progress::share_done(0, 0, 0, 1000), std::nullopt);        // nothing read yet
  EXPECT_EQ(Progress::share_done(10, 20, 500, 1000), 0.25);            // 40 cases in all
  EXPECT_EQ(Progress::share_done(20, 20, 1000, 1000), 1.0);            // all read, all done
  EXPECT_EQ(Progress::share_done(19, 20, 1000, 1000), 0.95);           // all read: exact
  EXPECT_EQ(Progress::share_done(20, 20, 1200, 1000), 1.0);            // grew while read
  EXPECT_EQ(Progress::share_done(1, 4, 100, 1'000'000), 1.0 / 40000);  // 40000 cases in all
}

TEST(Progress, LineTexts) {
  EXPECT_EQ(Progress::line(0, std::nullopt, 0), "rangecard: 0 cases");
  EXPECT_EQ(Progress::line(120, std::nullopt, 2), "rangecard: 120 cases, 60 cases/s");
  // A sixth in 2 s: five sixths left take 10 s; 16.7% shows as 16.
  EXPECT_EQ(Progress::line(120, 1.0 / 6, 2),
            "rangecard: 120 cases, 16% of the file, 60 cases/s, 10 s left");
  // A thousandth in 1 s: 999 s left.
  EXPECT_EQ(Progress::line(100, 0.001, 1),
            "rangecard: 100 cases, 0% of the file, 100 cases/s, 16:39 left");
  EXPECT_EQ(Progress::line(2000, 0.5, 4000),
            "rangecard: 2000 cases, 50% of the file, 1 cases/s, 1:06:40 left");
  EXPECT_EQ(Progress::line(5, 1.0, 2), "rangecard: 5 cases, 100% of the file, 3 cases/s, 0 s left");
}

}  // namespace
}  // namespace kv::rangecard
