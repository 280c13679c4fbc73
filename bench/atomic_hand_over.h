// The floor of any synchronous hand-over, for the benchmarks: a second thread that
// answers each request at once, the two handing a counter back and forth through
// two atomics both spin on, each on a cache line of its own.
#pragma once

#include <atomic>
#include <thread>

class AtomicHandOver {
 public:
  AtomicHandOver() : receiver_([this] { Answer(); }) {}
  ~AtomicHandOver() { Stop(); }
  AtomicHandOver(const AtomicHandOver&) = delete;
  AtomicHandOver& operator=(const AtomicHandOver&) = delete;

  // One round trip: returns once the other thread has answered.
  void HandOver() {
    request_.value.store(++handedOver_, std::memory_order_release);
    while (answer_.value.load(std::memory_order_acquire) != handedOver_) __builtin_ia32_pause();
  }

  // Ends the other thread; true when it answered every hand-over on its own.
  bool Stop() {
    if (receiver_.joinable()) {
      stop_.store(true, std::memory_order_relaxed);
      receiver_.join();
    }
    return answered_ == handedOver_;
  }

 private:
  void Answer() {
    long seen = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
      const long value = request_.value.load(std::memory_order_acquire);
      if (value == seen) {
        __builtin_ia32_pause();
        continue;
      }
      seen = value;
      ++answered_;
      answer_.value.store(value, std::memory_order_release);
    }
  }

  struct alignas(64) Counter {
    std::atomic<long> value{0};
  };
  Counter request_;
  Counter answer_;
  std::atomic<bool> stop_{false};
  long handedOver_ = 0;
  long answered_ = 0;     // by the other thread, read once it has ended
  std::thread receiver_;  // the last member: it starts once the others are there
};
