#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/bios.h"
#include "platform/pc.h"

namespace quob {

int Dos::Open(Pc& pc, std::string_view name, Access access) {
  pc.CheckBreak();
  int slot = -1;
  for (int i = 0; i < kMaxHandles; ++i) {
    if (fds_[i] < 0) {
      slot = i;
      break;
    }
  }
  char path[4096];
  const int n = std::snprintf(path, sizeof path, "%s/%.*s", current_dir_.c_str(),
                              static_cast<int>(name.size()), name.data());
  int fd = -1;
  if (slot >= 0 && n > 0 && static_cast<std::size_t>(n) < sizeof path) {
    const int flags = access == Access::kRead    ? O_RDONLY
                      : access == Access::kWrite ? O_WRONLY
                                                 : O_RDWR;
    // DOS opens files on a disk. A FIFO, a device or a directory under the name is no such
    // file: not blocking in open() on one, and refusing it, keeps every later read from waiting
    // on a writer that may never come.
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  char event[300];
  std::snprintf(event, sizeof event, "FileOpen %.*s %s", static_cast<int>(name.size()), name.data(),
                fd >= 0 ? "ok" : "fail");
  pc.Event(event);
  if (fd < 0) return -1;
  fds_[slot] = fd;
  return kFirstHandle + slot;
}

long Dos::Read(int handle, void* buffer, std::size_t count) {
  const int slot = handle - kFirstHandle;
  if (slot < 0 || slot >= kMaxHandles || fds_[slot] < 0) return -1;
  std::size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < count) {
    // A break asked for while the file is read ends the program here, as at every DOS call.
    if (pc_) pc_->CheckBreak();
    const ssize_t got = ::read(fds_[slot], out + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

void Dos::Close(int handle) {
  const int slot = handle - kFirstHandle;
  if (slot < 0 || slot >= kMaxHandles || fds_[slot] < 0) return;
  ::close(fds_[slot]);
  fds_[slot] = -1;
}

void Dos::CloseAll() {
  for (int i = 0; i < kMaxHandles; ++i) Close(kFirstHandle + i);
}

void DosWriteConsole(Pc& pc, std::string_view bytes) {
  pc.CheckBreak();
  if (Host* host = pc.AttachedHost()) host->OnConsoleOutput(bytes);
  for (char c : bytes) BiosTeletype(pc, static_cast<std::uint8_t>(c));
}

}  // namespace quob
