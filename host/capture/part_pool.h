#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/usable_cpus.h"

namespace quob {

// Runs the parts of one job at once: part 0 on the calling thread, the others on threads kept
// for the pool's life. For work split in pieces that need nothing from each other, such as the
// rows of a frame being scaled.
class PartPool {
 public:
  // parts - 1 threads are started.
  explicit PartPool(int parts);
  ~PartPool();
  PartPool(const PartPool&) = delete;
  PartPool& operator=(const PartPool&) = delete;

  int Parts() const { return static_cast<int>(threads_.size()) + 1; }
  // Calls run(context, k) for every k < Parts() and returns when all have returned.
  void Run(void (*run)(void* context, int part), void* context);

 private:
  void Work(int part);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  void (*run_)(void*, int) = nullptr;
  void* context_ = nullptr;
  std::uint64_t round_ = 0;
  int running_ = 0;
  bool closing_ = false;
};

}  // namespace quob
