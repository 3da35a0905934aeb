#pragma once

// Where an output named on the command line goes and how it is written. Standard output, under
// any of its names, is written as it is; so are devices (/dev/null), FIFOs and the descriptors
// of /proc/PID/fd, which hold nothing to lose. A regular file, or a name that does not exist
// yet, gets a new file (whole_file.h) that takes the name's place when the capture ends, so that
// nothing there is lost or mixed while it runs.

#include <sys/stat.h>

#include <string>

namespace quob {

struct OutputTarget {
  enum class Way { kStandardOutput, kInPlace, kReplaced };
  Way way = Way::kReplaced;
  // The name with its symbolic links followed: what is opened, or whose place is taken.
  std::string path;
  bool linked = false;  // path came from following a symbolic link
  bool exists = false;
  struct stat st {};  // of path, when it exists
  int error = 0;      // errno when the name can't be followed (a loop of links)
};

// "-" is standard output.
OutputTarget ResolveOutput(const std::string& name);

// Whether a new file beside an existing one was refused for the directory's sake (no right to
// add a file there): the existing file is then written in place, as it may be.
bool DirectoryRefusesNewFiles(int error);

// "NAME: reason", or "NAME (a link to PATH): reason" where the name is a link.
std::string OutputFailure(const std::string& name, const OutputTarget& target, int error);

// Whether the output could be written, found out without changing anything there; false with
// "NAME: reason". A FIFO is not opened: that waits for its reader, which may come only later.
bool CheckOutputWritable(const std::string& name, const OutputTarget& target, std::string& error);

// What an output stands for, to tell two names of one file from two files: "standard output",
// the file itself when it exists, else the path it would be made at. Empty for a character
// device other than standard output (/dev/null), which outputs may share without loss.
std::string OutputIdentity(const OutputTarget& target);

// The same for a directory (the --png one, or the one an output is made in).
std::string DirectoryIdentity(const std::string& path);

// Whether target is a name that --png DIR gives a frame (DIR/00005.png), which would take its
// place.
bool IsFrameIn(const OutputTarget& target, const std::string& png_dir);

}  // namespace quob
