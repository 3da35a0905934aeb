#pragma once

namespace quob {

// The third effect of the show: spinning shapes over a picture strip.
void SpinningShapes();

}  // namespace quob
