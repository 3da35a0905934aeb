// PlayerLoad on arbitrary bytes: the file is read through DOS, checked for its form and handed
// to libxmp; whatever loads is started, with loop on or off, and mixed for two seconds, many
// passes of a song a few rows long, so that the song's end and its restart are reached. Whatever
// the bytes, the load gives 0 or the channel count of a MOD form; with loop on a loaded song
// never stops by itself, with loop off it is silence from the retrace after it stopped; and the
// exit chain closes the player once.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_host.h"
#include "player/module_player.h"
#include "runtime/runtime.h"
#include "show/display.h"

namespace {

constexpr char kName[] = "song.mod";
constexpr int kMixRetraces = 140;

quob::CardCode g_card = quob::kCardAuto;
bool g_loop = true;
quob::fuzz::FuzzHost* g_host = nullptr;

void LoadAndMix() {
  quob::PlayerOpen(g_card, 0, 0, 0);
  quob::PlayerLoad(kName);
  const std::uint16_t result = quob::PlayerLoadResult();
  QUOB_FUZZ_CHECK(result == 0 || result == 4 || result == 6 || result == 8);
  quob::PlayerStart(g_loop ? 1 : 0);
  quob::PlayerSetVolume(64);
  QUOB_FUZZ_CHECK(quob::PlayerPlaying() == (result != 0));
  bool stopped = false;
  for (int r = 0; r < kMixRetraces; ++r) {
    if (r == kMixRetraces / 2) quob::PlayerSetVolume(20);
    quob::WaitRetrace();
    // The retrace whose sound has just been mixed began after the stop was seen.
    if (stopped) QUOB_FUZZ_CHECK(g_host->last_retrace_silent);
    const bool playing = quob::PlayerPlaying();
    if (g_loop) QUOB_FUZZ_CHECK(playing == (result != 0));
    QUOB_FUZZ_CHECK(!(stopped && playing));
    stopped = result != 0 && !playing;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quob::fuzz::WriteInput(kName, data, size);
  // The file's size picks the card, so that the mono and the lower-rate mixes get bytes too,
  // and whether the song loops.
  g_card = static_cast<quob::CardCode>(size % 4);
  g_loop = (size / 4) % 2 == 0;
  quob::fuzz::FuzzHost host;
  g_host = &host;
  const quob::Program program{"fuzz", LoadAndMix, nullptr};
  const int exit_code = quob::RunProgram(host, program, quob::fuzz::WorkDir());
  QUOB_FUZZ_CHECK(exit_code == 0);
  QUOB_FUZZ_CHECK(host.player_closes == 1);
  QUOB_FUZZ_CHECK(quob::PlayerCardInUse() == 0);
  QUOB_FUZZ_CHECK(!host.audio.IsOpen());
  return 0;
}
