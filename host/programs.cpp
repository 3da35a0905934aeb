#include "host/programs.h"

#include "show/show_sequence.h"

namespace quob {

const Program* FindProgram(std::string_view name) {
  if (name == "intro") return &kIntroProgram;
  return nullptr;
}

}  // namespace quob
