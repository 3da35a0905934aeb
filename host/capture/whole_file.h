#pragma once

// Files that a name only ever holds whole: written unnamed (O_TMPFILE) in the name's directory,
// or where the file system has no unnamed files under a temporary name of this process's own,
// and put in the name's place in one step when complete. A reader of the name sees the file
// that was there before or the new one whole, never one being written, and of two writers the
// last to finish wins whole.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace quob {

// A name of this process's own for name while it is written, ".NAME.PID-N.part", N counting
// every such name the process has taken.
void TemporaryName(const char* name, char* out, std::size_t size);

// O_TMPFILE or the link of an unnamed file is refused with one of these where the file system
// has no unnamed files, or /proc is not there to link them through.
bool NoUnnamedFiles(int error);

// Links the unnamed file open as fd under name in the directory dir_fd, in place of a file of
// that name in one step. False with errno set.
bool LinkUnnamed(int fd, int dir_fd, const char* name);

// A new file to take path's place. Open makes it, Commit puts it in place; without Commit it is
// thrown away and path is left as it was.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Makes the file in path's directory, with mode's permission bits where mode is not 0 (those
  // of the file it replaces) and otherwise as a new file gets them. Returns its descriptor,
  // which the caller closes after Commit or Discard; -1 with errno set on a failure. Without
  // unnamed, the file takes the temporary name's way whatever the file system offers.
  int Open(const std::string& path, mode_t mode, bool unnamed = true);
  // Puts the file in path's place; its descriptor must still be open. False with errno set.
  bool Commit();
  // Removes what was written, leaving path as it was.
  void Discard();

 private:
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string temporary_;  // empty while the file is unnamed
};

}  // namespace quob
