#include "host/capture/png_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace quob {

namespace {

// Past a dozen workers the frames wait for the directory's lock, not for a processor: more
// writers only spin on it, and slow the show that hands them the frames (1.2 x on 15 CPUs).
constexpr unsigned kMaxWorkers = 12;
constexpr unsigned kMaxSlots = 64;  // of some 300 KB each

}  // namespace

bool PngPool::Open(const std::string& dir, std::string& error, unsigned workers, bool colour) {
  if (!directory_.Open(dir, error)) return false;
  if (workers == 0) workers = std::min(UsableCpus(), kMaxWorkers);
  // Enough frames queued that the show runs on while workers wait for a processor on a busy
  // machine, or for the directory's lock: two slots a worker starved them there.
  slots_.resize(std::max(workers * 2, std::min(workers * 8, kMaxSlots)));
  if (colour) colour_slots_.resize(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (colour) {
      colour_slots_[i] = std::make_unique<RgbFrame>();
    } else {
      slots_[i] = std::make_unique<DisplayFrame>();
    }
    free_.push_back(i);
  }
  queue_.reserve(slots_.size());
  refill_slots_ = std::max<std::size_t>(1, slots_.size() / 4);
  for (unsigned i = 0; i < workers; ++i) {
    encoders_.push_back(std::make_unique<PngEncoder>());
    threads_.emplace_back([this, &encoder = *encoders_.back()] { Work(encoder); });
  }
  return true;
}

PngPool::~PngPool() {
  std::string ignored;
  Finish(ignored);
}

std::size_t PngPool::TakeSlot() {
  std::unique_lock lock(mutex_);
  if (free_.empty()) {
    // Woken once a batch of slots is free, not at every frame: waking and being woken took two
    // fifths of the show's thread when it was woken for each slot.
    submitter_waiting_ = true;
    slot_free_.wait(lock, [&] { return free_.size() >= refill_slots_; });
    submitter_waiting_ = false;
  }
  const std::size_t slot = free_.back();
  free_.pop_back();
  return slot;
}

void PngPool::Queue(std::size_t slot) {
  std::lock_guard lock(mutex_);
  queue_.push_back(slot);
  // Workers that are busy take the frame when they are done; only an idle one is woken.
  if (idle_workers_ > 0) work_ready_.notify_one();
}

void PngPool::Submit(const RgbFrame& frame) {
  const std::size_t slot = TakeSlot();
  RgbFrame& copy = *colour_slots_[slot];
  copy.retrace = frame.retrace;
  copy.width = frame.width;
  copy.height = frame.height;
  std::memcpy(copy.rgb.data(), frame.rgb.data(), std::size_t{frame.width} * frame.height * 3);
  Queue(slot);
}

void PngPool::Submit(const DisplayFrame& frame) {
  const std::size_t slot = TakeSlot();
  // Only what the PNG needs: the header fields, the table and the shown pixels.
  DisplayFrame& copy = *slots_[slot];
  copy.retrace = frame.retrace;
  copy.width = frame.width;
  copy.height = frame.height;
  copy.dac = frame.dac;
  std::memcpy(copy.pixels.data(), frame.pixels.data(),
              static_cast<std::size_t>(frame.width) * frame.height);
  Queue(slot);
}

void PngPool::Work(PngEncoder& encoder) {
  std::string error;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_workers_;
    work_ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    --idle_workers_;
    if (queue_.empty()) return;
    const std::size_t slot = queue_.front();
    queue_.erase(queue_.begin());
    const bool skip = failed_.load();
    lock.unlock();

    bool ok = true;
    if (!skip) {
      const bool colour = !colour_slots_.empty();
      char name[32];
      std::snprintf(name, sizeof name, "%05u.png",
                    colour ? colour_slots_[slot]->retrace : slots_[slot]->retrace);
      const auto bytes = colour ? encoder.Encode(*colour_slots_[slot]) : encoder.Encode(*slots_[slot]);
      if (bytes.empty()) {
        error = directory_.Path() + "/" + name + ": out of memory";
        ok = false;
      } else {
        ok = directory_.Write(name, bytes, error);
      }
    }

    lock.lock();
    if (!ok && error_.empty()) {
      error_ = error;
      failed_.store(true);
    }
    free_.push_back(slot);
    if (submitter_waiting_ && free_.size() >= refill_slots_) slot_free_.notify_one();
  }
}

bool PngPool::Failed() { return failed_.load(); }

bool PngPool::Finish(std::string& error) {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  std::lock_guard lock(mutex_);
  if (!error_.empty()) error = error_;
  return error_.empty();
}

}  // namespace quob
