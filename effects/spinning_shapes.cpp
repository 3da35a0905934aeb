#include "effects/spinning_shapes.h"

namespace quob {

void SpinningShapes() {}

}  // namespace quob
