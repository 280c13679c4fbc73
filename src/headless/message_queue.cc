// Queues and the re-entrant send of the headless window system: every thread
// that owns a window or sends to one has a queue; a send from another thread waits
// until the window's thread has handled the message, and handles what is sent to
// its own windows meanwhile.
#include <chrono>

#include "headless/window_state.h"

namespace headless::internal {

std::mutex gLock;
std::unordered_set<const HeadlessWindow*> gLive;
std::atomic<IWindowObserver*> gObserver{nullptr};

// Wakes the queue's thread; with gLock held.
void SignalLocked(ThreadQueue& queue) {
  queue.signals.fetch_add(1, std::memory_order_release);
  queue.wake.notify_all();
}

// Waits for the next wake-up of the calling thread's queue; with gLock held, and
// held again on return. A worker and its dialog hand each other a message every few
// microseconds, far less than a sleep and a wake cost, so it spins a little first.
void WaitLocked(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
  constexpr auto kSpin = std::chrono::microseconds(100);
  const uint64_t seen = queue.signals.load(std::memory_order_relaxed);
  lock.unlock();
  const auto deadline = std::chrono::steady_clock::now() + kSpin;
  bool signalled = false;
  for (int round = 0; !signalled; ++round) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();  // leaves the core's resources to a sibling thread meanwhile
#endif
    signalled = queue.signals.load(std::memory_order_acquire) != seen;
    if (!signalled && round % 64 == 63 && std::chrono::steady_clock::now() >= deadline) break;
  }
  lock.lock();
  if (!signalled && queue.signals.load(std::memory_order_relaxed) == seen) queue.wake.wait(lock);
}

ThreadQueue& CurrentQueue() {
  thread_local ThreadQueue queue;
  return queue;
}

void CompleteLocked(Task* task, intptr_t result) {
  task->result = result;
  task->done = true;
  SignalLocked(*task->replyTo);
}

// Runs the oldest task of `queue`, the calling thread's own.
void RunOneLocked(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
  Task* task = queue.incoming.front();
  queue.incoming.pop_front();
  lock.unlock();
  const intptr_t result = task->work();
  lock.lock();
  CompleteLocked(task, result);
}

// Runs `work` on the thread `window` belongs to and returns its result; 0 when the
// window does not exist (any more).
intptr_t RunOnWindowThread(HeadlessWindow* window, std::function<intptr_t()> work) {
  ThreadQueue& self = CurrentQueue();
  std::unique_lock<std::mutex> lock(gLock);
  if (!IsLiveLocked(window)) return 0;
  if (window->queue == &self) {
    lock.unlock();
    return work();
  }
  Task task{window, std::move(work), &self};
  window->queue->incoming.push_back(&task);
  SignalLocked(*window->queue);
  while (!task.done) {
    if (!self.incoming.empty())
      RunOneLocked(self, lock);
    else
      WaitLocked(self, lock);
  }
  return task.result;
}

// Hands a message to the window's message map, else to its own procedure; on the
// window's thread.
intptr_t Dispatch(HeadlessWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  platform::CWindowHandler* handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (!IsLiveLocked(window)) return 0;
    handler = window->handler;
  }
  intptr_t result = 0;
  if (handler == nullptr || !handler->ProcessWindowMessage(window, message, wParam, lParam, result))
    result = DefaultProcedure(window, message, wParam);
  if (headless::IWindowObserver* observer = gObserver.load())
    observer->MessageHandled(headless::Desktop(), window, message, wParam, lParam, result);
  return result;
}

ThreadQueue::~ThreadQueue() {
  if (headless::IWindowObserver* observer = gObserver.load()) observer->ThreadEnded(headless::Desktop());
}

}  // namespace headless::internal

namespace platform {

using namespace headless::internal;  // NOLINT: the parts of one window system

intptr_t SendWindowMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  return RunOnWindowThread(window, [=]() { return Dispatch(window, message, wParam, lParam); });
}

}  // namespace platform
