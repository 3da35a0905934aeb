#pragma once

// What a display shows at each of its refreshes while a program runs retrace by retrace: the
// presentation rule (host/presentation_rule.h) applied to the retraces as the program reaches
// them, with the frames that a refresh may still show kept, and in blend mode their mix.
//
// The stages of a refresh's picture, in order: the retraces' frames as scanned out, then their
// mix (blend mode), then the look (host/crt_look.h) where the picture is presented. A stage that
// changes a retrace's frame on its own belongs before the mix.
//
// No window, no clock: the host says which retrace the program has reached and when the next
// refresh starts on the show's clock, and draws what comes back.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/frame_mix.h"
#include "host/rgb_frame.h"
#include "platform/display_frame.h"

namespace quob {

class Pc;

class RefreshPlan {
 public:
  // Frames kept: every one a blended refresh mixes at the slowest rate a display is followed at
  // (24 Hz), and one more.
  static constexpr int kKept = kMaxMixed + 1;

  enum class Step {
    kLater,  // the refresh shows a retrace the program has not reached: let it run on
    kSame,   // the refresh shows what the one before showed
    kNew,    // the refresh shows a new picture: Newest(), or Mixed() when that is set
  };

  RefreshPlan();

  void SetBlend(bool on);
  bool Blend() const { return blend_; }

  // A stage over each retrace's frame before any mix (the reduce-flashing mode): it gives the
  // colours to show for a frame, valid until its next call, and is given the retraces in their
  // order, each once. Null: each frame's own colours.
  using FrameStage = const RgbFrame& (*)(void* context, const DisplayFrame& frame);
  // True when the stage changed: what was made of the kept retraces is made again.
  bool SetStage(FrameStage stage, void* context);
  bool Staged() const { return stage_ != nullptr; }

  // The program has reached retrace n (shown on `pc` now). Blended, it is scanned out at once,
  // since later refreshes may mix it; otherwise only when a refresh shows it.
  void Reached(std::uint32_t n, const Pc& pc);
  // Nothing kept is shown or mixed again (a seek, a run again); the next picture is new.
  void Forget();
  // The next picture is new even if the same retraces make it (the window lost what it drew).
  void Redraw() { shown_count_ = 0; }

  // The refresh starting `start_ns` into the show (retrace n due at n/70 s), lasting
  // `period_ns`.
  Step Plan(std::int64_t start_ns, std::int64_t period_ns);

  // After kNew or kSame: the newest retrace in the picture, as scanned out: what a screenshot,
  // the bar and a log name as shown.
  const DisplayFrame& Newest() const { return *newest_; }

  // The retraces the picture is made of, oldest first, and their weights (out of kMixOne): one
  // part when the picture is a retrace as it is. A part's stamp names its frame as scanned
  // out, never the same for two, so that a host may keep what it made of it.
  struct Part {
    std::uint64_t stamp = 0;
    std::uint32_t weight = 0;
    const DisplayFrame* frame = nullptr;
  };
  int PartCount() const { return shown_count_; }
  Part PartAt(int k) const;
  // A part's colours (through the stage) as 0xAARRGGBB words (FrameWords), made once however
  // often they are asked for.
  const std::uint32_t* PartWords(int k);
  // The picture's colours at Newest()'s size: the mix of its parts, or its one part's through
  // the stage; made when first asked for.
  const RgbFrame& Shown();

 private:
  struct Slot {
    std::uint32_t retrace = 0;
    std::uint64_t stamp = 0;
    bool valid = false;
    bool scanned = false;
    bool has_words = false;
    std::unique_ptr<DisplayFrame> frame;
    std::vector<std::uint32_t> words;
  };
  Slot* Find(std::int64_t n);
  void Scan(Slot& slot);
  const std::uint32_t* Words(Slot& slot);
  // Takes the picture of these slots and weights: false when it is the one shown already.
  bool Take(Slot* const* slots, const std::uint32_t* weights, int count);

  bool blend_ = false;
  std::array<Slot, kKept> slots_;
  const Pc* pc_ = nullptr;
  std::uint32_t latest_ = 0;
  bool reached_ = false;

  std::uint64_t stamps_ = 0;

  std::array<std::uint64_t, kMaxMixed> shown_stamps_{};
  std::array<std::uint32_t, kMaxMixed> shown_weights_{};
  std::array<Slot*, kMaxMixed> shown_slots_{};
  int shown_count_ = 0;
  const DisplayFrame* newest_ = nullptr;
  bool mixed_ = false;  // shown_ holds the picture's colours
  std::vector<std::uint32_t> mix_;
  std::unique_ptr<RgbFrame> shown_;
  FrameStage stage_ = nullptr;
  void* stage_context_ = nullptr;
};

}  // namespace quob
