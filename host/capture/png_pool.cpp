#include "host/capture/png_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "host/frame_record.h"

namespace quob {

namespace {

// Nine at most: with a third of the show's frames taken from earlier ones, nine encode as fast as
// the three file makers make the files, and more took the CPUs the file makers and the show need.
constexpr unsigned kMaxEncoders = 9;
// Enough to keep the directory's lock taken without a pause: one made files at half the speed
// of three, and more than three none faster.
constexpr unsigned kMaxFileMakers = 3;
// Encoded frames a file maker takes at once.
constexpr std::size_t kFileBatch = 8;
// Slots hold some 70 KB each once used (of 290 KB and the file's bound, mostly never touched).
// Enough that encoders and file makers don't wait for each other through the show's own pauses:
// with 64 the whole capture took a tenth longer than with 128, 256 or 512, alike.
constexpr unsigned kMaxSlots = 128;

// Frames kept with their files for a frame the same as one of them: the show's effects cycle
// through up to 360 pictures. Each keeps 80 KB once used.
constexpr std::size_t kKeptFrames = 384;
constexpr std::size_t kKeptPixels = 320 * 200;
constexpr std::size_t kKeptFileBytes = 16 * 1024;  // the show's largest 320 x 200 file: 14 KB

// How long an encoder that has run out of frames looks for the next before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(100);
// The same for a file maker: with a third of the frames taken from earlier ones the file makers
// often catch up, and sleeping and being woken at each frame made the files slower to come.
constexpr auto kFileSpin = std::chrono::microseconds(500);

// Spins until done() or `spin` has passed.
template <class Done>
void SpinFor(std::chrono::microseconds spin, Done done) {
  const auto until = std::chrono::steady_clock::now() + spin;
  while (!done()) {
    for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

// The part of a slot that a 320 x 200 frame and its file take, the most common.
constexpr std::size_t kCommonPixels = 320 * 200;
constexpr std::size_t kCommonFile = 16 * 1024;

// Has the kernel map the first bytes of a buffer now, on an encoder's thread, rather than a page
// at a time on the show's thread as it first copies a frame there.
void Prefault(std::uint8_t* buffer, std::size_t bytes) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t start = (at + page - 1) & ~(page - 1);
  const std::uintptr_t end = (at + bytes) & ~(page - 1);
  // Nothing to do where the kernel can't (before Linux 5.14): the pages come as they are used.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

}  // namespace

unsigned PngPool::DefaultEncoders() { return std::min(UsableCpus(), kMaxEncoders); }
unsigned PngPool::DefaultFileMakers() { return std::min(UsableCpus(), kMaxFileMakers); }

bool PngPool::Open(const std::string& dir, std::string& error, unsigned encoders, bool colour,
                   unsigned file_makers) {
  if (!directory_.Open(dir, error)) return false;
  if (encoders == 0) encoders = DefaultEncoders();
  colour_ = colour;
  spin_ = UsableCpus() > 1;
  if (file_makers == 0) file_makers = DefaultFileMakers();
  // Enough frames queued that the show runs on while encoders wait for a processor on a busy
  // machine, or files for the directory's lock: two slots an encoder starved them there.
  slots_.resize(std::max(encoders * 2, std::min(encoders * 32, kMaxSlots)));
  for (unsigned i = 0; i < encoders; ++i) encoders_.push_back(std::make_unique<PngEncoder>());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // Default-initialised, not zeroed: new without ().
    slots_[i].pixels.reset(new std::uint8_t[std::size_t{DisplayFrame::kMaxWidth} *
                                            DisplayFrame::kMaxHeight * (colour ? 3 : 1)]);
    slots_[i].file.reset(new std::uint8_t[encoders_[0]->MaxFileBytes(colour)]);
    free_.push_back(i);
  }
  if (!colour) {
    kept_.resize(kKeptFrames);
    for (Encoded& kept : kept_) {
      kept.pixels.reset(new std::uint8_t[kKeptPixels]);
      kept.file.reset(new std::uint8_t[kKeptFileBytes]);
    }
  }
  queue_.reserve(slots_.size());
  encoded_.reserve(slots_.size());
  refill_slots_ = std::max<std::size_t>(1, slots_.size() / 4);
  for (std::size_t k = 0; k < encoders_.size(); ++k) {
    threads_.emplace_back([this, k] {
      for (std::size_t i = k; i < slots_.size(); i += encoders_.size()) {
        Prefault(slots_[i].pixels.get(), kCommonPixels * (colour_ ? 3 : 1));
        Prefault(slots_[i].file.get(), kCommonFile);
      }
      Encode(*encoders_[k]);
    });
  }
  for (unsigned i = 0; i < file_makers; ++i) threads_.emplace_back([this] { MakeFiles(); });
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
  queued_.store(queue_.size(), std::memory_order_relaxed);
  // Encoders that are busy take the frame when they are done; only an idle one is woken.
  if (idle_encoders_ > 0) frame_ready_.notify_one();
}

bool PngPool::SameAsOpen(std::uint32_t retrace, std::uint16_t width, std::uint16_t height,
                         const std::uint8_t* pixels, std::size_t bytes, const Dac::Table* dac) {
  if (open_ == kNoSlot) return false;
  Slot& open = slots_[open_];
  if (retrace != open.retrace + open.retraces || width != open.width || height != open.height ||
      (dac && *dac != open.dac) || std::memcmp(pixels, open.pixels.get(), bytes) != 0) {
    return false;
  }
  ++open.retraces;
  return true;
}

void PngPool::QueueOpen() {
  if (open_ == kNoSlot) return;
  Queue(open_);
  open_ = kNoSlot;
}

PngPool::Slot& PngPool::OpenSlot(std::uint32_t retrace, std::uint16_t width, std::uint16_t height) {
  QueueOpen();
  open_ = TakeSlot();
  Slot& slot = slots_[open_];
  slot.retrace = retrace;
  slot.retraces = 1;
  slot.width = width;
  slot.height = height;
  return slot;
}

void PngPool::Submit(const DisplayFrame& frame) {
  const std::size_t bytes = static_cast<std::size_t>(frame.width) * frame.height;
  if (SameAsOpen(frame.retrace, frame.width, frame.height, frame.pixels.data(), bytes,
                 &frame.dac)) {
    return;
  }
  Slot& copy = OpenSlot(frame.retrace, frame.width, frame.height);
  copy.dac = frame.dac;
  std::memcpy(copy.pixels.get(), frame.pixels.data(), bytes);
}

void PngPool::Submit(const RgbFrame& frame) {
  const std::size_t bytes = std::size_t{frame.width} * frame.height * 3;
  if (SameAsOpen(frame.retrace, frame.width, frame.height, frame.rgb.data(), bytes, nullptr)) {
    return;
  }
  std::memcpy(OpenSlot(frame.retrace, frame.width, frame.height).pixels.get(), frame.rgb.data(),
              bytes);
}

bool PngPool::TakeEncoded(Slot& slot, std::uint64_t hash) {
  Encoded* found = nullptr;
  {
    std::lock_guard lock(kept_mutex_);
    for (Encoded& kept : kept_) {
      if (kept.state == Encoded::State::kReady && kept.hash == hash && kept.width == slot.width &&
          kept.height == slot.height) {
        ++kept.readers;
        found = &kept;
        break;
      }
    }
  }
  if (!found) return false;
  // The hash only finds it: the picture itself decides.
  const bool same =
      found->dac == slot.dac && std::memcmp(found->pixels.get(), slot.pixels.get(),
                                            std::size_t{slot.width} * slot.height) == 0;
  if (same) {
    std::memcpy(slot.file.get(), found->file.get(), found->file_bytes);
    slot.file_bytes = found->file_bytes;
  }
  std::lock_guard lock(kept_mutex_);
  --found->readers;
  return same;
}

void PngPool::KeepEncoded(const Slot& slot, std::uint64_t hash) {
  Encoded* kept = nullptr;
  {
    std::lock_guard lock(kept_mutex_);
    for (std::size_t tries = 0; tries < kept_.size() && !kept; ++tries) {
      Encoded& oldest = kept_[next_kept_];
      next_kept_ = (next_kept_ + 1) % kept_.size();
      if (oldest.state != Encoded::State::kFilling && oldest.readers == 0) {
        oldest.state = Encoded::State::kFilling;
        kept = &oldest;
      }
    }
  }
  if (!kept) return;
  kept->hash = hash;
  kept->width = slot.width;
  kept->height = slot.height;
  kept->dac = slot.dac;
  std::memcpy(kept->pixels.get(), slot.pixels.get(), std::size_t{slot.width} * slot.height);
  std::memcpy(kept->file.get(), slot.file.get(), slot.file_bytes);
  kept->file_bytes = slot.file_bytes;
  std::lock_guard lock(kept_mutex_);
  kept->state = Encoded::State::kReady;
}

void PngPool::Fail(const std::string& error) {
  if (!error_.empty()) return;
  try {
    error_ = error;
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
  }
  failed_.store(true);
}

void PngPool::Encode(PngEncoder& encoder) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && !closing_ && spin_) {
      // The next frame is usually a few microseconds away; sleeping and being woken for it took
      // the show's thread half its time, waking encoders at every frame.
      lock.unlock();
      SpinFor(kSpin, [&] { return queued_.load(std::memory_order_relaxed) != 0; });
      lock.lock();
    }
    if (queue_.empty()) {
      ++idle_encoders_;
      frame_ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      --idle_encoders_;
      if (queue_.empty()) return;
    }
    const std::size_t index = queue_.front();
    queue_.erase(queue_.begin());
    queued_.store(queue_.size(), std::memory_order_relaxed);
    ++encoding_;
    const bool skip = failed_.load();
    lock.unlock();

    Slot& slot = slots_[index];
    slot.file_bytes = 0;
    const bool keep = !kept_.empty() && std::size_t{slot.width} * slot.height <= kKeptPixels;
    std::uint64_t hash = 0;
    if (keep && !skip) {
      FrameHasher hasher;
      hasher.Update(slot.dac.data(), slot.dac.size());
      hasher.Update(slot.pixels.get(), std::size_t{slot.width} * slot.height);
      hash = hasher.Final();
    }
    if (!skip && !(keep && TakeEncoded(slot, hash))) {
      std::span<const std::uint8_t> bytes;
      try {
        bytes = colour_ ? encoder.EncodeColours(slot.width, slot.height, slot.pixels.get())
                        : encoder.Encode(slot.width, slot.height, slot.pixels.get(), slot.dac);
      } catch (const std::bad_alloc&) {
        // The encoder's buffers grow on its thread: left empty, the frame's file maker names
        // it as out of memory instead of the process ending here.
      }
      if (!bytes.empty()) std::memcpy(slot.file.get(), bytes.data(), bytes.size());
      slot.file_bytes = bytes.size();
      if (keep && !bytes.empty() && bytes.size() <= kKeptFileBytes) KeepEncoded(slot, hash);
    }

    // Handing the frame on and taking the next are one turn of the lock.
    lock.lock();
    --encoding_;
    encoded_.push_back(index);
    encoded_count_.store(encoded_.size(), std::memory_order_relaxed);
    // Busy file makers take it when they are done.
    if (idle_file_makers_ > 0) file_ready_.notify_one();
  }
}

void PngPool::MakeFiles() {
  PngDirectory::Writer writer(directory_);
  std::string error;
  std::array<std::size_t, kFileBatch> batch;
  std::size_t taken = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // The slots of the last batch are given back and the next batch taken in one turn of the
    // lock: a lock shared by a dozen threads, taken twice a file, made files at half speed.
    for (std::size_t i = 0; i < taken; ++i) free_.push_back(batch[i]);
    if (taken > 0 && submitter_waiting_ && free_.size() >= refill_slots_) slot_free_.notify_one();
    // Every frame queued is encoded before the file makers end.
    const auto done = [&] { return closing_ && queue_.empty() && encoding_ == 0; };
    if (encoded_.empty() && !done() && spin_) {
      lock.unlock();
      SpinFor(kFileSpin, [&] { return encoded_count_.load(std::memory_order_relaxed) != 0; });
      lock.lock();
    }
    ++idle_file_makers_;
    file_ready_.wait(lock, [&] { return !encoded_.empty() || done(); });
    --idle_file_makers_;
    if (encoded_.empty()) return;
    taken = std::min(encoded_.size(), batch.size());
    std::copy(encoded_.begin(), encoded_.begin() + static_cast<std::ptrdiff_t>(taken),
              batch.begin());
    encoded_.erase(encoded_.begin(), encoded_.begin() + static_cast<std::ptrdiff_t>(taken));
    encoded_count_.store(encoded_.size(), std::memory_order_relaxed);
    const bool skip = failed_.load();
    lock.unlock();

    bool ok = true;
    bool no_memory = false;
    try {
      for (std::size_t i = 0; i < taken && ok && !skip; ++i) {
        const Slot& slot = slots_[batch[i]];
        for (std::uint32_t k = 0; k < slot.retraces && ok; ++k) {
          char name[32];
          std::snprintf(name, sizeof name, "%05u.png", slot.retrace + k);
          if (slot.file_bytes == 0) {
            error = directory_.Path() + "/" + name + ": out of memory";
            ok = false;
          } else {
            ok = writer.Write(name, {slot.file.get(), slot.file_bytes}, error);
          }
        }
      }
    } catch (const std::bad_alloc&) {
      // Not even the message could be made: Finish tells it in words that need no memory.
      ok = false;
      no_memory = true;
    }

    lock.lock();
    if (no_memory) {
      out_of_memory_ = true;
      failed_.store(true);
    } else if (!ok) {
      Fail(error);
    }
  }
}

bool PngPool::Failed() { return failed_.load(); }

bool PngPool::Finish(std::string& error) {
  QueueOpen();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  frame_ready_.notify_all();
  // The encoders first, so that every frame queued is encoded; then the file makers.
  for (std::size_t i = 0; i < encoders_.size() && i < threads_.size(); ++i) {
    if (threads_[i].joinable()) threads_[i].join();
  }
  file_ready_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  std::lock_guard lock(mutex_);
  if (!error_.empty()) {
    error = error_;
  } else if (out_of_memory_) {
    error = "out of memory";
  }
  return error_.empty() && !out_of_memory_;
}

}  // namespace quob
