#include "host/access/caption_run.h"

#include <array>
#include <charconv>

#include "host/break_signals.h"
#include "host/virtual_clock_audio.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "player/module_player.h"

namespace quob {

namespace {

class CaptionHost : public Host {
 public:
  CaptionHost(std::span<const CaptionKey> keys, std::uint32_t to) : keys_(keys), to_(to) {}

  void OnProgramStart(Pc& pc) override { ApplyKeys(pc, 0); }

  void OnRetrace(Pc& pc) override {
    const std::uint32_t n = pc.Retraces();
    // The sound of the retrace that has just ended, and the music it was.
    audio_.RenderRetrace(block_.data());
    const int position = PlayerSongPosition();
    if (position != position_) last_news_ = n;
    position_ = position;
    recorder_.Music(n - 1, position);
    ApplyKeys(pc, n);
    last_ = n;
    if ((to_ != 0 && n >= to_) || n - last_news_ >= kCaptionQuietRetraces) stop_ = true;
  }

  void OnConsoleOutput(std::string_view bytes) override { recorder_.Console(bytes); }

  void OnEvent(std::uint32_t retraces, std::string_view text) override {
    constexpr std::string_view kVolume = "PlayerSetVolume ";
    if (text.substr(0, kVolume.size()) != kVolume) return;
    unsigned volume = kMaxPlayerVolume;
    const std::string_view value = text.substr(kVolume.size());
    std::from_chars(value.data(), value.data() + value.size(), volume);
    if (volume < kMaxPlayerVolume) recorder_.Fade(retraces);
  }

  void OnSection(std::uint32_t retraces, std::string_view name) override {
    recorder_.Part(retraces + 1, name);
    last_news_ = retraces + 1;
  }

  bool BreakRequested() override { return stop_ || BreakSignalled(); }
  AudioOutput* Audio() override { return &audio_; }

  std::vector<Cue> Cues(bool ended) {
    recorder_.End(ended ? last_ : 0xFFFFFFFFu);
    return recorder_.Cues();
  }
  bool Capped() const { return stop_ && (to_ == 0 || last_ < to_); }

 private:
  void ApplyKeys(Pc& pc, std::uint32_t n) {
    for (const CaptionKey& k : keys_) {
      if (k.retrace != n) continue;
      if (k.code & 0x80) {
        pc.keyboard.Release(k.code);
      } else {
        pc.keyboard.Press(k.code);
      }
    }
  }

  std::span<const CaptionKey> keys_;
  std::uint32_t to_;
  bool stop_ = false;
  std::uint32_t last_ = 0;
  std::uint32_t last_news_ = 0;  // a part began or the music moved on
  int position_ = -1;
  CaptionRecorder recorder_;
  VirtualClockAudio audio_;
  std::array<std::int16_t, kSampleFramesPerRetrace * VirtualClockAudio::kChannels> block_{};
};

}  // namespace

std::vector<Cue> RunCaptions(const Program& program, std::string_view current_dir,
                             std::span<const CaptionKey> keys, std::uint32_t to) {
  CaptionHost host(keys, to);
  RunProgram(host, program, current_dir);
  return host.Cues(!host.Capped());
}

}  // namespace quob
