#include "host/capture/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace quob {

namespace {

constexpr int kNameAttempts = 100;
// A name of up to NAME_MAX bytes, with the dot, the process id and the count around it.
constexpr std::size_t kTemporaryNameBytes = NAME_MAX + 48;

void SelfLink(int fd, char* out, std::size_t size) {
  std::snprintf(out, size, "/proc/self/fd/%d", fd);
}

}  // namespace

void TemporaryName(const char* name, char* out, std::size_t size) {
  static std::atomic<std::uint64_t> taken{0};
  std::snprintf(out, size, ".%s.%ld-%llu.part", name, static_cast<long>(::getpid()),
                static_cast<unsigned long long>(taken.fetch_add(1)));
}

bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT ||
         error == EPERM || error == EXDEV;
}

bool LinkUnnamed(int fd, int dir_fd, const char* name) {
  char self[32];
  SelfLink(fd, self, sizeof self);
  if (::linkat(AT_FDCWD, self, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  // An earlier file of that name: replaced in one step, so that the name never stands empty.
  char temporary[kTemporaryNameBytes];
  bool linked = false;
  for (int attempt = 0; attempt < kNameAttempts && !linked; ++attempt) {
    TemporaryName(name, temporary, sizeof temporary);
    linked = ::linkat(AT_FDCWD, self, dir_fd, temporary, AT_SYMLINK_FOLLOW) == 0;
    if (!linked && errno != EEXIST) return false;
  }
  if (!linked) return false;
  if (::renameat(dir_fd, temporary, dir_fd, name) != 0) {
    const int saved = errno;
    ::unlinkat(dir_fd, temporary, 0);
    errno = saved;
    return false;
  }
  return true;
}

ReplacingFile::~ReplacingFile() { Discard(); }

int ReplacingFile::Open(const std::string& path, mode_t mode, bool unnamed) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) return -1;
  char temporary[kTemporaryNameBytes];
  // Whether an unnamed file can be linked under a name at the end is found out now, on one of
  // its own: a file linked once and removed again can't be linked a second time.
  errno = EOPNOTSUPP;
  const int probe = unnamed ? ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
  if (probe >= 0) {
    char self[32];
    SelfLink(probe, self, sizeof self);
    TemporaryName(name_.c_str(), temporary, sizeof temporary);
    if (::linkat(AT_FDCWD, self, dir_fd_, temporary, AT_SYMLINK_FOLLOW) == 0) {
      ::unlinkat(dir_fd_, temporary, 0);
      fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    }
    const int saved = errno;
    ::close(probe);
    errno = saved;
  }
  if (fd_ < 0 && NoUnnamedFiles(errno)) {
    // The name holds this process's id; one left by a process of the same id is passed over.
    for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
      TemporaryName(name_.c_str(), temporary, sizeof temporary);
      fd_ = ::openat(dir_fd_, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ >= 0) temporary_ = temporary;
  }
  if (fd_ >= 0 && mode != 0) ::fchmod(fd_, mode & 07777);
  if (fd_ < 0) {
    const int saved = errno;
    Discard();
    errno = saved;
  }
  return fd_;
}

bool ReplacingFile::Commit() {
  if (fd_ < 0 || dir_fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const bool ok = temporary_.empty()
                      ? LinkUnnamed(fd_, dir_fd_, name_.c_str())
                      : ::renameat(dir_fd_, temporary_.c_str(), dir_fd_, name_.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    Discard();
    errno = saved;
    return false;
  }
  temporary_.clear();
  fd_ = -1;
  ::close(dir_fd_);
  dir_fd_ = -1;
  return true;
}

void ReplacingFile::Discard() {
  if (!temporary_.empty() && dir_fd_ >= 0) ::unlinkat(dir_fd_, temporary_.c_str(), 0);
  temporary_.clear();
  fd_ = -1;
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

}  // namespace quob
