#include "host/break_signals.h"

#include <signal.h>

#include <atomic>

namespace quob {

namespace {

std::atomic<unsigned> g_break_signals{0};

void OnBreakSignal(int) { g_break_signals.fetch_add(1); }

}  // namespace

void InstallBreakSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnBreakSignal;
  // Interrupted calls restart: a signal that lands in a blocked write (a full pipe under
  // --raw -) must not fail the write, and the break is taken at the next retrace after whole
  // records. So no loop relies on the signal to break it off: the file layer's read loop asks
  // for a pending break between its reads, and the wait for ffmpeg asks BreakSignalled.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool BreakSignalled() { return g_break_signals.load() != 0; }
unsigned BreakSignalCount() { return g_break_signals.load(); }

}  // namespace quob
