#include "effects/point_swarm.h"

namespace quob {

void PointSwarm() {}

}  // namespace quob
