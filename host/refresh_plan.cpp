#include "host/refresh_plan.h"

#include <algorithm>

#include "host/frame_words.h"
#include "host/presentation_rule.h"

namespace quob {

namespace {

constexpr std::size_t kMaxPixels = std::size_t{DisplayFrame::kMaxWidth} * DisplayFrame::kMaxHeight;
// The rule's shares before they are made weights: fine enough for any refresh.
constexpr std::int64_t kShareUnits = 1 << 20;

}  // namespace

RefreshPlan::RefreshPlan() : mix_(kMaxPixels), shown_(std::make_unique<RgbFrame>()) {
  for (Slot& s : slots_) {
    s.frame = std::make_unique<DisplayFrame>();
    s.words.resize(kMaxPixels);
  }
}

void RefreshPlan::SetBlend(bool on) {
  if (on == blend_) return;
  blend_ = on;
  shown_count_ = 0;
  // From now on every retrace may be mixed.
  if (blend_ && reached_) {
    if (Slot* s = Find(latest_)) Scan(*s);
  }
}

bool RefreshPlan::SetStage(FrameStage stage, void* context) {
  if (stage == stage_ && context == stage_context_) return false;
  stage_ = stage;
  stage_context_ = context;
  for (Slot& s : slots_) s.has_words = false;
  mixed_ = false;
  return true;
}

void RefreshPlan::Forget() {
  for (Slot& s : slots_) s.valid = false;
  reached_ = false;
  shown_count_ = 0;
  newest_ = nullptr;
  mixed_ = false;
}

void RefreshPlan::Reached(std::uint32_t n, const Pc& pc) {
  Slot& s = slots_[n % kKept];
  s.retrace = n;
  s.stamp = ++stamps_;
  s.valid = true;
  s.scanned = false;
  s.has_words = false;
  pc_ = &pc;
  latest_ = n;
  reached_ = true;
  if (blend_) Scan(s);
}

RefreshPlan::Slot* RefreshPlan::Find(std::int64_t n) {
  if (n < 0) return nullptr;
  Slot& s = slots_[static_cast<std::size_t>(n % kKept)];
  return s.valid && s.retrace == n ? &s : nullptr;
}

void RefreshPlan::Scan(Slot& slot) {
  if (slot.scanned) return;
  // Only the retrace reached last is on the machine to be scanned out.
  if (slot.retrace != latest_ || !pc_) return;
  RenderDisplay(*pc_, *slot.frame);
  slot.scanned = true;
}

const std::uint32_t* RefreshPlan::Words(Slot& slot) {
  if (!slot.has_words) {
    if (stage_) {
      FrameWords(stage_(stage_context_, *slot.frame), WordOrder::kArgb, slot.words.data());
    } else {
      FrameWords(*slot.frame, WordOrder::kArgb, slot.words.data());
    }
    slot.has_words = true;
  }
  return slot.words.data();
}

bool RefreshPlan::Take(Slot* const* slots, const std::uint32_t* weights, int count) {
  bool same = count == shown_count_;
  for (int k = 0; same && k < count; ++k) {
    same = shown_stamps_[static_cast<std::size_t>(k)] == slots[k]->stamp &&
           shown_weights_[static_cast<std::size_t>(k)] == weights[k];
  }
  if (same) return false;
  for (int k = 0; k < count; ++k) {
    shown_stamps_[static_cast<std::size_t>(k)] = slots[k]->stamp;
    shown_slots_[static_cast<std::size_t>(k)] = slots[k];
    shown_weights_[static_cast<std::size_t>(k)] = weights[k];
  }
  shown_count_ = count;
  mixed_ = false;
  return true;
}

RefreshPlan::Part RefreshPlan::PartAt(int k) const {
  const Slot* s = shown_slots_[static_cast<std::size_t>(k)];
  return {s->stamp, shown_weights_[static_cast<std::size_t>(k)], s->frame.get()};
}

const std::uint32_t* RefreshPlan::PartWords(int k) {
  return Words(*shown_slots_[static_cast<std::size_t>(k)]);
}

const RgbFrame& RefreshPlan::Shown() {
  if (!mixed_) {
    const std::size_t pixels = std::size_t{newest_->width} * newest_->height;
    const std::uint32_t* words = PartWords(0);
    if (shown_count_ > 1) {
      std::array<const std::uint32_t*, kMaxMixed> pictures{};
      for (int k = 0; k < shown_count_; ++k) pictures[static_cast<std::size_t>(k)] = PartWords(k);
      MixWords(pictures.data(), shown_weights_.data(), shown_count_, pixels, mix_.data());
      words = mix_.data();
    }
    RgbOfWords(words, newest_->width, newest_->height, *shown_);
    shown_->retrace = newest_->retrace;
    mixed_ = true;
  }
  return *shown_;
}

RefreshPlan::Step RefreshPlan::Plan(std::int64_t start_ns, std::int64_t period_ns) {
  if (!reached_) return Step::kLater;
  const RefreshSpan span = RefreshSpan::FromNanoseconds(start_ns, period_ns);
  Slot* latest = Find(latest_);
  if (!blend_) {
    const std::int64_t shown = ShownRetrace(span);
    if (shown > latest_) return Step::kLater;
    // The show's clock went back a little: the retrace due is shown if it is still kept.
    Slot* slot = shown < latest_ ? Find(shown) : nullptr;
    if (!slot || !slot->scanned) slot = latest;
    Scan(*slot);
    const std::uint32_t weight = kMixOne;
    newest_ = slot->frame.get();
    return Take(&slot, &weight, 1) ? Step::kNew : Step::kSame;
  }

  const RefreshMix mix = MixedRetraces(span);
  if (mix.last > latest_) return Step::kLater;
  Slot* newest = Find(mix.last);
  if (!newest || !newest->scanned) newest = latest;
  Scan(*newest);
  // Oldest first; only frames of the newest's size mix (a mode change is not blended across).
  std::array<Slot*, kMaxMixed> parts_of{};
  std::array<std::int64_t, kMaxMixed> parts{};
  int count = 0;
  const std::int64_t from = std::max<std::int64_t>(mix.first, newest->retrace - (kMaxMixed - 1));
  for (std::int64_t n = from; n <= newest->retrace; ++n) {
    Slot* s = Find(n);
    if (!s || !s->scanned || s->frame->width != newest->frame->width ||
        s->frame->height != newest->frame->height) {
      continue;
    }
    const std::int64_t share = n == newest->retrace && n != mix.last
                                   ? kShareUnits  // standing in for the retraces after it
                                   : mix.Share(n, kShareUnits);
    if (share <= 0) continue;
    parts_of[static_cast<std::size_t>(count)] = s;
    parts[static_cast<std::size_t>(count)] = share;
    ++count;
  }
  if (count == 0) {
    parts_of[0] = newest;
    parts[0] = 1;
    count = 1;
  }
  std::array<std::uint32_t, kMaxMixed> weights{};
  ShareOut(parts.data(), count, weights.data());
  newest_ = newest->frame.get();
  return Take(parts_of.data(), weights.data(), count) ? Step::kNew : Step::kSame;
}

}  // namespace quob
