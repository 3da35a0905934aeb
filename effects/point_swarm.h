#pragma once

namespace quob {

// The first effect of the show: point swarm, logo zoom and wobbling picture.
void PointSwarm();

}  // namespace quob
