#include "rangecard/compute.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "rangecard/progress.hpp"

namespace kv::rangecard {
namespace {

// One table per file however its type is spelt, loaded once; what cannot be had is an error
// text for the usage message.
TEST(DragLibrary, EachFileOnceWhateverTheSpelling) {
  DragLibrary library({KV_SOURCE_DIR "/data"});
  const auto upper = library.get({false, "G7"});
  const auto lower = library.get({false, "g7"});
  const auto by_path = library.get({true, KV_SOURCE_DIR "/data/KvG7.DAT"});
  ASSERT_TRUE(std::holds_alternative<const DragTable*>(upper));
  EXPECT_EQ(std::get<const DragTable*>(upper), std::get<const DragTable*>(lower));
  EXPECT_EQ(std::get<const DragTable*>(upper), std::get<const DragTable*>(by_path));
  EXPECT_NE(std::get<const DragTable*>(upper),
            std::get<const DragTable*>(library.get({false, "G1"})));

  const auto missing = library.get({false, "G99"});
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("KvG99.DAT"), std::string::npos);

  const std::filesystem::path broken =
      std::filesystem::temp_directory_path() / ("rangecard_broken_" + std::to_string(getpid()));
  std::ofstream(broken) << "0.5,0.2\r\n0.7";  // ends inside a pair
  EXPECT_TRUE(std::holds_alternative<std::string>(library.get({true, broken.string()})));
  std::filesystem::remove(broken);
}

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

TEST(Progress, DrawnAfterASecondRedrawnInPlaceAndCleared) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  const auto start = Progress::Clock::now();
  {
    Progress progress(true, 1000, fds[1]);
    progress.update(10, start + std::chrono::milliseconds(900));
    EXPECT_EQ(drain(fds[0]), "");
    progress.update(500, start + std::chrono::milliseconds(1100));
    const std::string first = drain(fds[0]);
    EXPECT_EQ(first.substr(0, 25), "\rrangecard: 500 of 1000 c");
    EXPECT_NE(first.find("cases/s"), std::string::npos);
    EXPECT_NE(first.find("left"), std::string::npos);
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
    Progress off(false, std::nullopt, fds[1]);
    off.update(1, start + std::chrono::seconds(5));
  }
  EXPECT_EQ(drain(fds[0]), "");
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(Progress::line(120, std::nullopt, 2), "rangecard: 120 cases, 60 cases/s");
  EXPECT_EQ(Progress::line(120, 720, 2), "rangecard: 120 of 720 cases, 60 cases/s, 10 s left");
  EXPECT_EQ(Progress::line(100, 100100, 1),
            "rangecard: 100 of 100100 cases, 100 cases/s, 16:40 left");
}

}  // namespace
}  // namespace kv::rangecard
