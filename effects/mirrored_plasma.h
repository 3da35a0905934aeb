#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The fourth effect of the show: mirrored plasma. Never inlined (see ShowSequence).
[[gnu::noinline]] void MirroredPlasma();

// The wave and shift tables lie back to back, waves first: the band's wave lookups run past the
// end of the waves into the first shift entries, and the picture depends on that.
inline constexpr int kPlasmaTableEntries = 501;
inline constexpr int kPlasmaShiftBase = kPlasmaTableEntries;
using PlasmaTables = std::array<std::uint8_t, 2 * kPlasmaTableEntries>;

// Read-only views for inspection (the tests, a debugger): what the last run left.
const PlasmaTables& PlasmaTablesView();

}  // namespace quob
