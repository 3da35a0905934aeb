#include "effects/mirrored_plasma.h"

namespace quob {

void MirroredPlasma() {}

}  // namespace quob
