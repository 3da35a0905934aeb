#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quob {

class Pc;

// DOS file handles over the host's files, relative to the program's current directory.
class Dos {
 public:
  static constexpr int kMaxHandles = 8;
  enum class Access : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

  // The machine whose break requests end a file operation under way.
  void AttachPc(Pc* pc) { pc_ = pc; }
  void SetCurrentDirectory(std::string dir) { current_dir_ = std::move(dir); }

  // Opens an existing regular file; returns a handle (>= 5, as DOS gives them) or -1.
  int Open(Pc& pc, std::string_view name, Access access);
  // Reads up to count bytes; returns the number read, or -1 on an error.
  long Read(int handle, void* buffer, std::size_t count);
  void Close(int handle);
  void CloseAll();

 private:
  static constexpr int kFirstHandle = 5;
  Pc* pc_ = nullptr;
  std::string current_dir_ = ".";
  std::array<int, kMaxHandles> fds_{-1, -1, -1, -1, -1, -1, -1, -1};
};

// Console output to standard output: the text goes to the host and, in text modes, onto the
// screen through the BIOS teletype. A pending break request ends the program here.
void DosWriteConsole(Pc& pc, std::string_view bytes);

}  // namespace quob
