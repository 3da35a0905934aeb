#include "host/programs/programs.h"

#include "infoview/infoview.h"
#include "show/intro/show_sequence.h"

namespace quob {

const Program* FindProgram(std::string_view name) {
  if (name == "intro") return &kIntroProgram;
  if (name == "infoview") return &kInfoviewProgram;
  return nullptr;
}

}  // namespace quob
