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
#include "platform/display_frame.h"

namespace quob {

// Encodes PNG frames on worker threads while the program runs on: encoding costs several times
// what the show itself does per retrace. One worker for each CPU this process may run on, each
// with its own encoder; frames are copied into a fixed set of slots.
class PngPool {
 public:
  PngPool() = default;
  ~PngPool();

  // Opens the existing directory dir and starts the workers (0: one for each usable CPU); false
  // with a message when no frame can be written there. With colour, the frames submitted are
  // colour frames, written as 24-bit RGB.
  bool Open(const std::string& dir, std::string& error, unsigned workers = 0,
            bool colour = false);
  // Queues the frame as DIR/NNNNN.png; waits while every slot is busy.
  void Submit(const DisplayFrame& frame);
  void Submit(const RgbFrame& frame);
  // Waits for every queued frame; false with the first error when one could not be written.
  bool Finish(std::string& error);
  // Set once any write failed.
  bool Failed();

 private:
  void Work(PngEncoder& encoder);
  // A free slot, waiting for one; then, filled, queued.
  std::size_t TakeSlot();
  void Queue(std::size_t slot);

  PngDirectory directory_;
  // Slots hold a frame each between Submit and its worker's end.
  std::vector<std::unique_ptr<DisplayFrame>> slots_;
  std::vector<std::unique_ptr<RgbFrame>> colour_slots_;  // instead, for colour frames
  std::vector<std::size_t> free_;   // slot indices not in use
  std::vector<std::size_t> queue_;  // slot indices in submission order
  std::vector<std::unique_ptr<PngEncoder>> encoders_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable slot_free_;
  bool closing_ = false;
  int idle_workers_ = 0;            // waiting for a frame
  bool submitter_waiting_ = false;  // for free slots
  std::size_t refill_slots_ = 1;    // free slots that wake a waiting submitter
  std::string error_;
  std::atomic<bool> failed_{false};  // error_ is set: read without the lock at every frame
};

}  // namespace quob
