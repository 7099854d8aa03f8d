// A one-shot count-down latch on a mutex and a condition variable. std::latch waits on an atomic,
// and MinGW's libstdc++ 12 can lose that wake-up, which hangs a test under Wine for good.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orlune::test {

class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down() {
    std::lock_guard guard(lock_);
    if (count_ > 0 && --count_ == 0) changed_.notify_all();
  }
  void wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return count_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::ptrdiff_t count_;
};

}  // namespace orlune::test
