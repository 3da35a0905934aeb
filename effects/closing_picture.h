#pragma once

namespace quob {

// The fifth effect of the show: closing picture and music fade. Never inlined (see ShowSequence).
[[gnu::noinline]] void ClosingPicture();

}  // namespace quob
