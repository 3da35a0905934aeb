#pragma once

namespace quob {

// The fourth effect of the show: mirrored plasma.
void MirroredPlasma();

}  // namespace quob
