#pragma once

#include <string_view>

#include "runtime/runtime.h"

namespace quob {

// The programs a host can run, by name ("intro", "infoview"); nullptr for an unknown name.
const Program* FindProgram(std::string_view name);

}  // namespace quob
