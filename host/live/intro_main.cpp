// intro: the show in a window, with the music on the sound device.

#include "host/live/live_host.h"
#include "show/intro/show_sequence.h"

int main() { return quob::RunLive(quob::kIntroProgram, {.audio = true, .installed_data = true}); }
