#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The fourth effect of the show: mirrored plasma.
void MirroredPlasma();

// The wave and shift tables lie back to back, waves first: the band's wave lookups run past the
// end of the waves into the first shift entries, and the picture depends on that.
inline constexpr int kPlasmaTableEntries = 501;
inline constexpr int kPlasmaShiftBase = kPlasmaTableEntries;
using PlasmaTables = std::array<std::uint8_t, 2 * kPlasmaTableEntries>;

// The combined table as the effect last built it (for inspection).
const PlasmaTables& MirroredPlasmaTables();

}  // namespace quob
