#include "rangecard/output_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kv::rangecard {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "kv_output_XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string text_of(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_))
      found.insert(entry.path().filename().string());
    return found;
  }
  OutputFile opened(const std::string& target, int cases_fd = -1, mode_t umask_bits = 022) {
    auto result = OutputFile::open(target, cases_fd, umask_bits);
    if (auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
    return std::move(std::get<OutputFile>(result));
  }
  static void write_all(const OutputFile& file, const std::string& text) {
    ASSERT_EQ(::write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  fs::path folder_;
};

// Until the commit the bytes are under another name in the same folder; then the target has
// them, with the mode a new file gets under the umask, and nothing else is left.
TEST_F(OutputFileTest, ANewFileAppearsWholeAtTheCommit) {
  OutputFile file = opened(path("out.csv"), -1, 027);
  EXPECT_TRUE(file.is_temporary());
  write_all(file, "a,b\r\n");
  const std::set<std::string> during = names();
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during.begin()->substr(0, 9), ".out.csv.");
  EXPECT_EQ(file.commit(), std::nullopt);
  EXPECT_EQ(names(), std::set<std::string>{"out.csv"});
  EXPECT_EQ(text_of("out.csv"), "a,b\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(path("out.csv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Discarded, or dropped without a commit (an interrupted or failed run): the old file stays.
TEST_F(OutputFileTest, WithoutTheCommitTheOldFileStays) {
  put("out.csv", "old\n");
  {
    OutputFile file = opened(path("out.csv"));
    write_all(file, "new, half");
    file.discard();
  }
  {
    OutputFile dropped = opened(path("out.csv"));
    write_all(dropped, "new, half");
  }
  EXPECT_EQ(names(), std::set<std::string>{"out.csv"});
  EXPECT_EQ(text_of("out.csv"), "old\n");
}

// The cases file is refused by any name of it; another file of the same content is not.
TEST_F(OutputFileTest, TheCasesFileIsRefusedByAnyName) {
  put("in.csv", "id\nc1\n");
  put("copy.csv", "id\nc1\n");
  ASSERT_EQ(::symlink("in.csv", path("soft.csv").c_str()), 0);
  ASSERT_EQ(::link(path("in.csv").c_str(), path("hard.csv").c_str()), 0);
  const int cases = ::open(path("in.csv").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(cases, 0);
  for (const std::string name : {"in.csv", "soft.csv", "hard.csv", "./in.csv"}) {
    const std::string target = name == "./in.csv" ? folder_.string() + "/./in.csv" : path(name);
    const auto result = OutputFile::open(target, cases, 022);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << name;
    EXPECT_EQ(std::get<std::string>(result),
              "--output '" + target + "': the same file as the cases");
  }
  auto other = OutputFile::open(path("copy.csv"), cases, 022);
  EXPECT_TRUE(std::holds_alternative<OutputFile>(other));
  ::close(cases);
  EXPECT_EQ(text_of("in.csv"), "id\nc1\n");
}

// A link to the output stays a link: the file it names is replaced.
TEST_F(OutputFileTest, ALinkIsFollowed) {
  put("out.csv", "old\n");
  ASSERT_EQ(::symlink("out.csv", path("latest").c_str()), 0);
  OutputFile file = opened(path("latest"));
  write_all(file, "new\n");
  EXPECT_EQ(file.commit(), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(path("latest")));
  EXPECT_EQ(text_of("out.csv"), "new\n");
  EXPECT_EQ(names(), (std::set<std::string>{"latest", "out.csv"}));
}

// A device, a fifo or a name of a descriptor is written directly.
TEST_F(OutputFileTest, WhatIsNoRegularFileIsWrittenDirectly) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // A reader, so that opening the fifo for writing does not wait.
  const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const std::string& target :
       {std::string("/dev/null"), path("fifo"), std::string("/dev/stderr")}) {
    OutputFile file = opened(target);
    EXPECT_FALSE(file.is_temporary()) << target;
    EXPECT_EQ(file.commit(), std::nullopt) << target;
  }
  ::close(reader);
  EXPECT_EQ(names(), std::set<std::string>{"fifo"});
}

TEST_F(OutputFileTest, AFolderThatIsNotThereIsAUsageError) {
  const auto result = OutputFile::open(path("none/out.csv"), -1, 022);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result),
            "--output '" + path("none/out.csv") + "': No such file or directory");
}

}  // namespace
}  // namespace kv::rangecard
