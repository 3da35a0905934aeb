#include "host/capture/part_pool.h"

namespace quob {

PartPool::PartPool(int parts) {
  for (int k = 1; k < parts; ++k) threads_.emplace_back([this, k] { Work(k); });
}

PartPool::~PartPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PartPool::Run(void (*run)(void*, int), void* context) {
  {
    std::lock_guard lock(mutex_);
    run_ = run;
    context_ = context;
    running_ = static_cast<int>(threads_.size());
    ++round_;
  }
  start_.notify_all();
  run(context, 0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
}

void PartPool::Work(int part) {
  std::uint64_t seen = 0;
  for (;;) {
    void (*run)(void*, int);
    void* context;
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return closing_ || round_ != seen; });
      if (closing_) return;
      seen = round_;
      run = run_;
      context = context_;
    }
    run(context, part);
    std::lock_guard lock(mutex_);
    if (--running_ == 0) done_.notify_one();
  }
}

}  // namespace quob
