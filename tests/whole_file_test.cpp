// Files that take a name's place whole: until Commit the name holds what it held, after it the
// new file with the old one's permissions, and without Commit nothing is left behind.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/capture/whole_file.h"
#include "support/mod_fixture.h"
#include "support/run_tool.h"

namespace quob {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;

std::size_t Entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

bool WriteAll(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

TEST(ReplacingFile, TheNameHoldsTheOldFileUntilCommitAndTheNewOneWholeAfter) {
  struct Case {
    bool unnamed;
    bool existing;
  };
  for (const Case c :
       {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.unnamed ? "unnamed" : "named") +
                 (c.existing ? ", over a file" : ""));
    TempDir dir;
    const std::string path = dir / "out";
    struct stat earlier {};
    if (c.existing) {
      testing::WriteFileBytes(path, "earlier");
      ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
      ASSERT_EQ(::stat(path.c_str(), &earlier), 0);
    }
    ReplacingFile file;
    const int fd = file.Open(path, earlier.st_mode, c.unnamed);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_TRUE(WriteAll(fd, "the new file"));
    EXPECT_EQ(fs::exists(path), c.existing);
    if (c.existing) {
      EXPECT_EQ(ReadFileBytes(path), "earlier");
    }
    // A named file under a temporary name beside it, an unnamed one nowhere.
    EXPECT_EQ(Entries(dir.path()), (c.existing ? 1u : 0u) + (c.unnamed ? 0u : 1u));
    ASSERT_TRUE(file.Commit()) << std::strerror(errno);
    ::close(fd);
    EXPECT_EQ(ReadFileBytes(path), "the new file");
    EXPECT_EQ(Entries(dir.path()), 1u);
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    if (c.existing) {
      EXPECT_EQ(now.st_mode & 07777, 0640u);
      EXPECT_NE(now.st_ino, earlier.st_ino) << "written in place";
    }
  }
}

TEST(ReplacingFile, WithoutCommitTheNameIsLeftAsItWasAndNothingBeside) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TempDir dir;
    const std::string path = dir / "out";
    testing::WriteFileBytes(path, "earlier");
    {
      ReplacingFile file;
      const int fd = file.Open(path, 0, unnamed);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(WriteAll(fd, "never put in place"));
      ::close(fd);
    }
    EXPECT_EQ(ReadFileBytes(path), "earlier");
    EXPECT_EQ(Entries(dir.path()), 1u);
  }
  // Where no file can be made, the reason.
  ReplacingFile file;
  EXPECT_LT(file.Open("/nonexistent-dir/out", 0), 0);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace quob
