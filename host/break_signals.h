#pragma once

namespace quob {

// Turns SIGINT and SIGTERM into a break request that a host takes at the next retrace, through
// the program's exit path. Every host installs them through this one installer.
void InstallBreakSignals();
// True once either signal arrived.
bool BreakSignalled();
// How many have arrived.
unsigned BreakSignalCount();

}  // namespace quob
