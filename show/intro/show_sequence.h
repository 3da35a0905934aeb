#pragma once

#include "runtime/runtime.h"

namespace quob {

// The 29-character credit line written before the show.
inline constexpr char kBanner[] = "Quob by the Quob Crew in 1996";
static_assert(sizeof kBanner - 1 == 29);

inline constexpr char kModuleFileName[] = "quob.1";
inline constexpr int kPauseRetraces = 60;
// The whole show without a key: the pause, then 3,659, 2,033, 2,061, 1,435 and 129 retraces in
// the five effects.
inline constexpr std::uint32_t kShowRetraces = kPauseRetraces + 3659 + 2033 + 2061 + 1435 + 129;
static_assert(kShowRetraces == 9377);

// The entry of intro: music, banner, pause, the five effects, text mode, silence.
void ShowSequence();

extern const Program kIntroProgram;

}  // namespace quob
