// infoview: the release notes in a window.

#include "host/live/live_host.h"
#include "infoview/infoview.h"

int main() { return quob::RunLive(quob::kInfoviewProgram, {.audio = false}); }
