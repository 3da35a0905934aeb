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

// Each effect stays a function of its own, never inlined here (their declarations say so, and
// the web build tells its optimiser the same). A browser compiles a function with its optimising
// tier only once it has run a while, in the background, for its next call; with every effect
// merged into this one function, that came after most of the first effect had run unoptimised.
// For the same reason each effect's drawing for a frame is a function of its own, called afresh
// every frame: the effect's own loop, which waits for the retrace, is entered again only when the
// page takes a turn, so work inlined into it ran unoptimised until then.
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
