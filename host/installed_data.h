#pragma once

// Where a program finds the show's data files, wherever it was installed.

#include <string>

namespace quob {

// The current directory when it holds `data_file`. Otherwise the installed data directory, at
// `from_program_dir` relative to the directory of the running program's own file (symbolic links
// resolved, so a command linked onto PATH finds it too), when that holds the file. Otherwise the
// current directory again: the show then runs as on a PC without its files.
std::string DataDirectory(const char* from_program_dir, const char* data_file);

}  // namespace quob
