#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The second effect of the show: zoom trail and palette rotation. Never inlined (see
// ShowSequence).
[[gnu::noinline]] void ZoomTrail();

// Builds the path of the zoomed picture's origin, index z / 2: ZoomColumn, its column, and
// ZoomRow, 320 x its row.
inline constexpr int kZoomSteps = 1025;
void BuildZoomTables();

// The ramps of the paste picture (the emblem), the wipe's line colour 243 among them.
void SetPicturePalette();

// Read-only views for inspection (the tests, a debugger): what the last run left.
const std::array<std::int16_t, kZoomSteps>& ZoomColumnView();
const std::array<std::uint16_t, kZoomSteps>& ZoomRowView();

}  // namespace quob
