#include "host/installed_data.h"

#include <unistd.h>

namespace quob {

std::string DataDirectory(const char* from_program_dir, const char* data_file) {
  if (::access(data_file, F_OK) == 0) return ".";
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof self)) return ".";
  std::string installed(self, static_cast<std::size_t>(n));
  installed.resize(installed.rfind('/') + 1);
  installed += from_program_dir;
  if (::access((installed + "/" + data_file).c_str(), F_OK) == 0) return installed;
  return ".";
}

}  // namespace quob
