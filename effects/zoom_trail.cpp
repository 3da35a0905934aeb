#include "effects/zoom_trail.h"

namespace quob {

void ZoomTrail() {}

}  // namespace quob
