#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The second effect of the show: zoom trail and palette rotation.
void ZoomTrail();

// The path of the zoomed picture's origin, index z / 2: its column, and 320 x its row.
inline constexpr int kZoomSteps = 1025;
extern std::array<std::int16_t, kZoomSteps> ZoomColumn;
extern std::array<std::uint16_t, kZoomSteps> ZoomRow;
void BuildZoomTables();

// The ramps of the paste picture (the emblem), the wipe's line colour 243 among them.
void SetPicturePalette();

}  // namespace quob
