#pragma once

namespace quob {

// The fifth effect of the show: closing picture and music fade.
void ClosingPicture();

}  // namespace quob
