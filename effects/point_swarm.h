#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The first effect of the show: point swarm, logo zoom and wobbling picture.
void PointSwarm();

inline constexpr int kSwarmDirections = 181;
inline constexpr int kSwarmSlots = 801;
inline constexpr int kWobbleEntries = 1001;

// Read-only views of the effect's tables and counters as they stand, for inspection from outside
// (a debugger, the tests). They hold what the last call of PointSwarm left.
const std::array<std::int16_t, kSwarmDirections>& SwarmDirXTable();
const std::array<std::int16_t, kSwarmDirections>& SwarmDirYTable();
const std::array<std::uint16_t, kWobbleEntries>& WobbleRowsTable();
const std::array<std::uint8_t, kWobbleEntries>& WobbleColsTable();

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
PointSwarmCounters PointSwarmNow();

}  // namespace quob
