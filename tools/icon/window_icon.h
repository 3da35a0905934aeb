#pragma once

// The icon a live window shows in the window list and the task bar: the show's icon at one size,
// generated at build time by quob-make-icon.

#include <cstdint>
#include <span>

namespace quob {

inline constexpr int kWindowIconSide = 64;

// kWindowIconSide x kWindowIconSide pixels, top row first, 8-bit R, G, B, A each, not
// premultiplied.
std::span<const std::uint8_t> WindowIconRgba();

}  // namespace quob
