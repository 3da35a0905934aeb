#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The first effect of the show: point swarm, logo zoom and wobbling picture. Never inlined
// (see ShowSequence).
[[gnu::noinline]] void PointSwarm();

inline constexpr int kSwarmDirections = 181;
inline constexpr int kSwarmSlots = 801;
inline constexpr int kWobbleEntries = 1001;

// Read-only views for inspection (the tests, a debugger): what the last run left.
const std::array<std::int16_t, kSwarmDirections>& SwarmDirXView();
const std::array<std::int16_t, kSwarmDirections>& SwarmDirYView();
const std::array<std::uint16_t, kWobbleEntries>& WobbleRowsView();
const std::array<std::uint8_t, kWobbleEntries>& WobbleColsView();

struct PointSwarmCounters {
  std::uint16_t frame;         // f
  std::uint8_t level;          // L
  std::uint8_t fade_step;      // s
  std::uint16_t hold;          // h
  std::uint8_t cycles;         // cycles ended so far
  std::uint8_t logo_pair;      // 1..3
  std::uint8_t strip_picture;  // 1..2
  std::uint16_t live;          // slots with a depth above 0
};
// The script state as it stands.
PointSwarmCounters PointSwarmCountersView();

}  // namespace quob
