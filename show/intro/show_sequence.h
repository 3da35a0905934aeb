#pragma once

#include "runtime/runtime.h"

namespace quob {

// The 29-character credit line written before the show.
inline constexpr char kBanner[] = "Quob by the Quob Crew in 1996";
static_assert(sizeof kBanner - 1 == 29);

inline constexpr char kModuleFileName[] = "quob.1";
inline constexpr int kPauseRetraces = 60;

// The entry of intro: music, banner, pause, the five effects, text mode, silence.
void ShowSequence();

extern const Program kIntroProgram;

}  // namespace quob
