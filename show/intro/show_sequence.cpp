#include "show/intro/show_sequence.h"

#include "effects/closing_picture.h"
#include "effects/mirrored_plasma.h"
#include "effects/picture_store.h"
#include "effects/point_swarm.h"
#include "effects/spinning_shapes.h"
#include "effects/zoom_trail.h"
#include "player/module_player.h"
#include "runtime/machine_calls.h"
#include "show/display.h"
#include "runtime/runtime.h"

namespace quob {

void ShowSequence() {
  MarkSection("banner");
  PlayerOpen(0, 0, 0, 0);
  PlayerLoad(kModuleFileName);
  PlayerStart(1);
  PlayerSetVolume(64);

  WriteConsole("\r\n");
  WriteConsole(kBanner);
  WriteConsole("\r\n");
  HideCursor();
  WriteConsole("\r\n");

  for (int i = 0; i < kPauseRetraces; ++i) WaitRetrace();

  MarkSection("point swarm");
  PointSwarm();
  MarkSection("zoom trail");
  ZoomTrail();
  Screen13::Fill(0, Screen13::kShownBytes, 0);
  MarkSection("spinning shapes");
  SpinningShapes();
  MarkSection("mirrored plasma");
  MirroredPlasma();
  MarkSection("closing picture");
  ClosingPicture();

  SetVideoMode(0x03);
  PlayerStop();
}

namespace {

// What intro keeps between runs beyond the machine and the runtime: see ResetForRun.
void ResetIntro() {
  ResetPictureStore();
  PlayerReset();
}

}  // namespace

const Program kIntroProgram{"intro", ShowSequence, ResetIntro, kShowRetraces};

}  // namespace quob
