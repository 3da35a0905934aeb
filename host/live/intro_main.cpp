// intro: the show in a window, with the music on the sound device.

#include "host/installed_data.h"
#include "host/live/live_host.h"
#include "show/intro/show_sequence.h"

int main() {
  // QUOB_DATA_FROM_PROGRAM_DIR: share/quob as seen from where intro is installed.
  return quob::RunLive(
      quob::kIntroProgram,
      {.audio = true,
       .data_dir = quob::DataDirectory(QUOB_DATA_FROM_PROGRAM_DIR, quob::kModuleFileName)});
}
