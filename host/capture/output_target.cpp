#include "host/capture/output_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "host/capture/whole_file.h"

namespace quob {

namespace {

// As many links as the kernel follows in one name before it says ELOOP.
constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

enum class Descriptor { kNone, kStandardOutput, kOther };

// Whether path names a descriptor, as /proc/PID/fd/N, /proc/self/fd/N or /dev/fd/N do. Such a
// name is a link that only the kernel can follow (to "pipe:[...]" and the like).
Descriptor DescriptorNamed(const std::string& path) {
  char real[PATH_MAX];
  if (!::realpath(DirectoryOf(path).c_str(), real)) return Descriptor::kNone;
  std::string_view dir = real;
  // /proc/PID/fd or /proc/PID/task/TID/fd
  constexpr std::string_view kProc = "/proc/";
  if (!dir.starts_with(kProc) || !dir.ends_with("/fd")) return Descriptor::kNone;
  dir.remove_prefix(kProc.size());
  dir.remove_suffix(3);
  const std::string_view pid = dir.substr(0, dir.find('/'));
  const std::string_view rest = dir.substr(pid.size());
  const bool task = rest.starts_with("/task/") && AllDigits(rest.substr(6));
  if (!AllDigits(pid) || (!rest.empty() && !task)) return Descriptor::kNone;
  const std::string number = BaseOf(path);
  if (!AllDigits(number)) return Descriptor::kNone;
  const bool ours = std::string(pid) == std::to_string(::getpid());
  return ours && number == "1" ? Descriptor::kStandardOutput : Descriptor::kOther;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Standard output when it is a file, a pipe or a FIFO; a terminal or /dev/null is known only by
// one of its own names.
bool IsStandardOutputFile(const struct stat& st) {
  struct stat out {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && !S_ISCHR(out.st_mode) && SameFile(st, out);
}

std::string PathIdentity(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
  return "path " + (ec ? absolute : canonical).lexically_normal().string();
}

// Whether name is one that --png gives a frame ("00005.png", "123456.png").
bool IsFrameName(std::string_view name) {
  constexpr std::string_view kExtension = ".png";
  if (!name.ends_with(kExtension)) return false;
  name.remove_suffix(kExtension.size());
  // "%05u": at least five digits, and a zero in front only to make up five.
  if (!AllDigits(name) || name.size() < 5 || name.size() > 10) return false;
  if (name.size() > 5 && name.front() == '0') return false;
  return name.size() < 10 || name <= "4294967295";
}

}  // namespace

OutputTarget ResolveOutput(const std::string& name) {
  OutputTarget target;
  if (name == "-") {
    target.way = OutputTarget::Way::kStandardOutput;
    target.path = name;
    target.exists = ::fstat(STDOUT_FILENO, &target.st) == 0;
    return target;
  }
  std::string path = name;
  for (int links = 0;; ++links) {
    const Descriptor descriptor = DescriptorNamed(path);
    if (descriptor != Descriptor::kNone) {
      target.way = descriptor == Descriptor::kStandardOutput ? OutputTarget::Way::kStandardOutput
                                                             : OutputTarget::Way::kInPlace;
      target.path = path;
      target.exists = ::stat(path.c_str(), &target.st) == 0;
      return target;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // Made when the output is opened, unless what stands in the way is told then.
      if (errno != ENOENT) target.error = errno;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      target.exists = true;
      target.st = st;
      break;
    }
    if (links == kMaxLinks) {
      target.error = ELOOP;
      break;
    }
    char link[PATH_MAX];
    const ssize_t size = ::readlink(path.c_str(), link, sizeof link - 1);
    if (size < 0) {
      target.error = errno;
      break;
    }
    const std::string to(link, static_cast<std::size_t>(size));
    const std::string dir = DirectoryOf(path);
    path = to.starts_with('/') || dir == "." ? to : dir + "/" + to;
    target.linked = true;
  }
  target.path = path;
  if (!target.exists) return target;
  if (S_ISREG(target.st.st_mode) || S_ISFIFO(target.st.st_mode)) {
    if (IsStandardOutputFile(target.st)) {
      target.way = OutputTarget::Way::kStandardOutput;
      return target;
    }
  }
  if (S_ISDIR(target.st.st_mode)) {
    target.error = EISDIR;
  } else if (!S_ISREG(target.st.st_mode)) {
    target.way = OutputTarget::Way::kInPlace;
  }
  return target;
}

bool DirectoryRefusesNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

std::string OutputFailure(const std::string& name, const OutputTarget& target, int error) {
  const std::string link = target.linked ? " (a link to " + target.path + ")" : "";
  return name + link + ": " + std::strerror(error);
}

bool CheckOutputWritable(const std::string& name, const OutputTarget& target, std::string& error) {
  if (target.error != 0) {
    error = OutputFailure(name, target, target.error);
    return false;
  }
  if (target.way == OutputTarget::Way::kStandardOutput) return true;
  if (target.exists && S_ISFIFO(target.st.st_mode)) return true;
  if (target.exists) {
    // Opened for writing but not truncated: a file this user may not write stays refused.
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = OutputFailure(name, target, errno);
      return false;
    }
    ::close(fd);
    if (target.way == OutputTarget::Way::kInPlace) return true;
  }
  ReplacingFile probe;
  const int fd = probe.Open(target.path, 0);
  if (fd < 0) {
    if (target.exists && DirectoryRefusesNewFiles(errno)) return true;
    error = OutputFailure(name, target, errno);
    return false;
  }
  probe.Discard();
  ::close(fd);
  return true;
}

std::string OutputIdentity(const OutputTarget& target) {
  if (target.way == OutputTarget::Way::kStandardOutput) return "standard output";
  if (target.exists) {
    if (S_ISCHR(target.st.st_mode)) return {};
    return "file " + std::to_string(target.st.st_dev) + ":" + std::to_string(target.st.st_ino);
  }
  return PathIdentity(target.path);
}

std::string DirectoryIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  return PathIdentity(path);
}

bool IsFrameIn(const OutputTarget& target, const std::string& png_dir) {
  if (target.way == OutputTarget::Way::kStandardOutput || !IsFrameName(BaseOf(target.path))) {
    return false;
  }
  return DirectoryIdentity(DirectoryOf(target.path)) == DirectoryIdentity(png_dir);
}

}  // namespace quob
