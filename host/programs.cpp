#include "host/programs.h"

#include "show/show_sequence.h"
#ifdef QUOB_HAVE_INFOVIEW
#include "infoview/infoview.h"
#endif

namespace quob {

const Program* FindProgram(std::string_view name) {
  if (name == "intro") return &kIntroProgram;
#ifdef QUOB_HAVE_INFOVIEW
  if (name == "infoview") return &kInfoviewProgram;
#endif
  return nullptr;
}

}  // namespace quob
