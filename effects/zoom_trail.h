#pragma once

namespace quob {

// The second effect of the show: zoom trail and palette rotation.
void ZoomTrail();

}  // namespace quob
