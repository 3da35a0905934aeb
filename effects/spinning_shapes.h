#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The third effect of the show: spinning shapes over a picture strip. Never inlined (see
// ShowSequence).
[[gnu::noinline]] void SpinningShapes();

inline constexpr char kPictureFileName[] = "quob.2";

// The spin angles, 100 x sine and cosine of 3e and of e degrees (the program's degree).
struct SpinEntry {
  std::int8_t s3, c3, s1, c1;
};
inline constexpr int kSpinSteps = 360;
// Builds SpinTable.
void BuildSpinTable();

// Writes PictureStore as 320 x 50 pixels from plane offset o of page 0 and of page 1.
void CopyStrip(std::uint16_t o);

// Read-only views for inspection (the tests, a debugger): what the last run left.
const std::array<SpinEntry, kSpinSteps>& SpinTableView();

}  // namespace quob
