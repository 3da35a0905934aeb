// PlayerLoad on arbitrary bytes: the file is read through DOS, checked for its form and handed
// to libxmp; whatever loads is started and mixed for half a second. Whatever the bytes, the
// load gives 0 or the channel count of a MOD form, and the exit chain closes the player once.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_host.h"
#include "player/module_player.h"
#include "runtime/runtime.h"
#include "show/display.h"

namespace {

constexpr char kName[] = "song.mod";
constexpr int kMixRetraces = 35;

quob::CardCode g_card = quob::kCardAuto;

void LoadAndMix() {
  quob::PlayerOpen(g_card, 0, 0, 0);
  quob::PlayerLoad(kName);
  const std::uint16_t result = quob::PlayerLoadResult();
  QUOB_FUZZ_CHECK(result == 0 || result == 4 || result == 6 || result == 8);
  quob::PlayerStart(1);
  quob::PlayerSetVolume(64);
  QUOB_FUZZ_CHECK(quob::PlayerPlaying() == (result != 0));
  for (int r = 0; r < kMixRetraces; ++r) {
    if (r == kMixRetraces / 2) quob::PlayerSetVolume(20);
    quob::WaitRetrace();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quob::fuzz::WriteInput(kName, data, size);
  // The file's size picks the card, so that the mono and the lower-rate mixes get bytes too.
  g_card = static_cast<quob::CardCode>(size % 4);
  quob::fuzz::FuzzHost host;
  const quob::Program program{"fuzz", LoadAndMix, nullptr};
  const int exit_code = quob::RunProgram(host, program, quob::fuzz::WorkDir());
  QUOB_FUZZ_CHECK(exit_code == 0);
  QUOB_FUZZ_CHECK(host.player_closes == 1);
  QUOB_FUZZ_CHECK(quob::PlayerCardInUse() == 0);
  QUOB_FUZZ_CHECK(!host.audio.IsOpen());
  return 0;
}
