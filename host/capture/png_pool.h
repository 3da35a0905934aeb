#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/part_pool.h"
#include "host/capture/png_writer.h"
#include "host/rgb_frame.h"
#include "platform/display_frame.h"

namespace quob {

// Encodes PNG frames on worker threads while the program runs on: encoding costs several times
// what the show itself does per retrace. One encoder thread for each CPU this process may run on
// (up to nine), each with its own encoder; frames are copied into a fixed set of slots. The
// files are made by a few threads of their own: the directory takes one name at a time, and
// encoders that made their own files waited for it there instead of encoding. A frame the same
// as the one before it is encoded once for both, and one the same as a frame encoded a little
// earlier (an effect's cycle) takes that frame's file: over a third of the show's frames repeat
// so.
class PngPool {
 public:
  PngPool() = default;
  ~PngPool();

  // The threads a pool starts by default: encoders, one for each usable CPU up to nine, and
  // file makers, a few.
  static unsigned DefaultEncoders();
  static unsigned DefaultFileMakers();

  // Opens the existing directory dir and starts the threads (0: the default); false with a
  // message when no frame can be written there. With colour, the frames submitted are colour
  // frames, written as 24-bit RGB.
  bool Open(const std::string& dir, std::string& error, unsigned encoders = 0, bool colour = false,
            unsigned file_makers = 0);
  // Queues the frame as DIR/NNNNN.png; waits while every slot is busy.
  void Submit(const DisplayFrame& frame);
  void Submit(const RgbFrame& frame);
  // Waits for every queued frame; false with the first error when one could not be written.
  bool Finish(std::string& error);
  // Set once any write failed.
  bool Failed();

 private:
  // What the PNG needs of a frame: the pixels and the file are left unset until written, so
  // that only the memory frames use is ever touched.
  struct Slot {
    std::uint32_t retrace = 0;
    std::uint32_t retraces = 1;  // the same picture from retrace on, a file for each
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    Dac::Table dac;
    std::unique_ptr<std::uint8_t[]> pixels;  // indices, or packed R, G, B in a colour pool
    std::unique_ptr<std::uint8_t[]> file;    // the PNG, once encoded
    std::size_t file_bytes = 0;              // 0: it could not be encoded
  };

  // A frame encoded lately, with its file, for a later frame the same as it: only paletted
  // frames of at most 320 x 200 pixels, the show's own.
  struct Encoded {
    enum class State : std::uint8_t { kEmpty, kFilling, kReady };
    State state = State::kEmpty;
    int readers = 0;  // encoders comparing a frame with it, unlocked
    std::uint64_t hash = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    Dac::Table dac;
    std::unique_ptr<std::uint8_t[]> pixels;
    std::unique_ptr<std::uint8_t[]> file;
    std::size_t file_bytes = 0;
  };

  void Encode(PngEncoder& encoder);
  // Puts into the slot the file of a kept frame the same as the slot's, if there is one.
  bool TakeEncoded(Slot& slot, std::uint64_t hash);
  void KeepEncoded(const Slot& slot, std::uint64_t hash);
  // Whether the frame continues the picture in the open slot (the show's last frame, not yet
  // queued), which then stands for one more retrace.
  bool SameAsOpen(std::uint32_t retrace, std::uint16_t width, std::uint16_t height,
                  const std::uint8_t* pixels, std::size_t bytes, const Dac::Table* dac);
  void QueueOpen();
  // Queues the open slot and opens a free one for a new picture, to be filled.
  Slot& OpenSlot(std::uint32_t retrace, std::uint16_t width, std::uint16_t height);
  // A free slot, waiting for one; then, filled, queued.
  std::size_t TakeSlot();
  void Queue(std::size_t slot);
  void MakeFiles();
  void Fail(const std::string& error);

  PngDirectory directory_;
  // Slots hold a frame each from Submit until its file is made.
  std::vector<Slot> slots_;
  bool colour_ = false;
  std::vector<std::size_t> free_;     // slot indices not in use
  std::vector<std::size_t> queue_;    // slot indices in submission order, to be encoded
  std::vector<std::size_t> encoded_;  // slot indices encoded, waiting for their files
  std::vector<std::unique_ptr<PngEncoder>> encoders_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable frame_ready_;
  std::condition_variable file_ready_;
  std::condition_variable slot_free_;
  bool closing_ = false;
  int idle_encoders_ = 0;                      // waiting for a frame
  std::atomic<std::size_t> queued_{0};         // queue_.size(), for encoders to look at unlocked
  bool spin_ = false;                          // a second CPU to wait on without sleeping
  int idle_file_makers_ = 0;                   // waiting for an encoded frame
  std::atomic<std::size_t> encoded_count_{0};  // encoded_.size(), for file makers unlocked
  unsigned encoding_ = 0;                      // encoders with a frame in hand
  bool submitter_waiting_ = false;             // for free slots
  std::size_t refill_slots_ = 1;               // free slots that wake a waiting submitter
  static constexpr std::size_t kNoSlot = ~std::size_t{0};
  std::size_t open_ = kNoSlot;  // the show's thread's own until queued
  std::vector<Encoded> kept_;
  std::size_t next_kept_ = 0;  // the entry to be taken next, the oldest
  std::mutex kept_mutex_;
  std::string error_;
  bool out_of_memory_ = false;       // a failure whose message could not be made
  std::atomic<bool> failed_{false};  // error_ or out_of_memory_ is set: read unlocked per frame
};

}  // namespace quob
