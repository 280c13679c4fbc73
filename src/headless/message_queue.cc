// Queues and the re-entrant send of the headless window system: every thread
// that owns a window or sends to one has a queue; a send from another thread waits
// until the window's thread has handled the message, and handles what is sent to
// its own windows meanwhile.
//
// A worker and its dialog hand each other a message per step of a run, every few
// microseconds on a fast database, so the hand-over takes no lock and allocates
// nothing: the sender posts a task from its stack into the receiver's mailbox with
// one atomic exchange, using the receiver's queue it remembered from its last send
// to the same window; the receiver checks when it takes the task that the window is
// still one of its own. A wake-up through the kernel costs microseconds of CPU and
// often tens of waiting, so a waiting thread first spins for a while proportional to
// its recent hand-over intervals (the times between the tasks or answers it took: a
// statement's time, or the step between two statements), and sleeps at once when one
// of them took a fifth of a millisecond or more (a database across a socket): a
// wake-up then costs little next to the statement, and spinning would only burn a
// core. The answer is a flag in the sender's task, which the sender spins on; only a
// sleeping sender is signalled, so that an answer moves no cache line but the task's.
//
// Timers are the modal loop's: a thread that finds no task hands over the timer that
// is due, or waits until the next one is due at the latest.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "headless/window_state.h"

namespace headless::internal {

std::mutex gLock;
std::unordered_set<const HeadlessWindow*> gLive;
std::atomic<IWindowObserver*> gObserver{nullptr};

namespace {

using Clock = std::chrono::steady_clock;

// A spin lasts at least kMinSpin, so that a hand-over that takes a little longer than
// the last ones (a cache miss, an interrupt) costs no wake-up, and never longer than
// kMaxSpin; after an interval of kSleepAbove or more a thread sleeps at once.
constexpr int64_t kMinSpinNs = 20'000;
constexpr int64_t kMaxSpinNs = 200'000;
constexpr int64_t kSleepAboveNs = 200'000;
// The deadline of a wait that only a signal ends.
constexpr int64_t kNoDeadline = INT64_MAX;

int64_t NowNs() { return std::chrono::nanoseconds(Clock::now().time_since_epoch()).count(); }

// Queues of ended threads, for the next thread; under gLock. Never destroyed, like
// the queues themselves: a thread may still end (and hand its queue back) while the
// process's statics are torn down.
std::vector<ThreadQueue*>& FreeQueues() {
  static auto* queues = new std::vector<ThreadQueue*>();
  return *queues;
}

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();  // leaves the core's resources to a sibling thread meanwhile
#endif
}

// The kernel's wait and wake on a word, without the spinning and yielding that
// std::atomic::wait adds before it sleeps: this file decides when to spin. A wait
// with a timeout (not negative) may also end early.
void SleepWhile(std::atomic<uint32_t>& word, uint32_t value, int64_t timeoutNs) {
#if defined(__linux__)
  const timespec timeout{static_cast<time_t>(timeoutNs / 1'000'000'000), static_cast<long>(timeoutNs % 1'000'000'000)};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value,
          timeoutNs < 0 ? nullptr : &timeout, nullptr, 0);
#else
  if (timeoutNs < 0)
    word.wait(value, std::memory_order_seq_cst);
  else
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(timeoutNs, 1'000'000)));
#endif
}

void WakeOne(std::atomic<uint32_t>& word) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#else
  word.notify_one();
#endif
}

class TakingLock {
 public:
  explicit TakingLock(ThreadQueue& queue) : queue_(queue) {
    while (queue_.taking.test_and_set(std::memory_order_acquire)) Relax();
  }
  ~TakingLock() { queue_.taking.clear(std::memory_order_release); }
  TakingLock(const TakingLock&) = delete;
  TakingLock& operator=(const TakingLock&) = delete;

 private:
  ThreadQueue& queue_;
};

// Appends a task to the mailbox; any thread.
void Push(ThreadQueue& queue, Task* task) {
  task->next.store(nullptr, std::memory_order_relaxed);
  Task* previous = queue.tail.exchange(task, std::memory_order_seq_cst);
  previous->next.store(task, std::memory_order_seq_cst);
}

// The oldest task of the mailbox, or null (also while a push is half done: its
// sender signals once it is complete); with `taking` held.
Task* Pop(ThreadQueue& queue) {
  Task* head = queue.head;
  Task* next = head->next.load(std::memory_order_seq_cst);
  if (head == &queue.stub) {
    if (next == nullptr) return nullptr;
    queue.head = next;
    head = next;
    next = next->next.load(std::memory_order_seq_cst);
  }
  if (next != nullptr) {
    queue.head = next;
    return head;
  }
  if (queue.tail.load(std::memory_order_seq_cst) != head) return nullptr;
  Push(queue, &queue.stub);
  next = head->next.load(std::memory_order_seq_cst);
  if (next == nullptr) return nullptr;
  queue.head = next;
  return head;
}

Task* Take(ThreadQueue& queue) {
  TakingLock taking(queue);
  if (Task* task = queue.parked) {
    queue.parked = task->parkedNext;
    if (queue.parked == nullptr) queue.parkedTail = nullptr;
    return task;
  }
  return Pop(queue);
}

void Complete(Task* task, intptr_t result, bool delivered) {
  ThreadQueue& replyTo = *task->replyTo;  // the task may be gone once it is done
  task->result = result;
  task->delivered = delivered;
  task->done.store(true, std::memory_order_seq_cst);
  // The sender stores `sleeping` before it looks at `done` a last time (both
  // sequentially consistent), so either it sees the reply or this sees it sleep.
  if (replyTo.sleeping.load(std::memory_order_seq_cst)) Signal(replyTo);
}

void RunTask(ThreadQueue& self, Task* task) {
  if (!self.Owns(task->target)) {
    Complete(task, 0, false);
    return;
  }
  const intptr_t result = task->work != nullptr ? (*task->work)()
                                                 : DispatchOwned(task->target, task->message, task->wParam, task->lParam);
  Complete(task, result, true);
}

// Whether the thread the task was posted to will take it: its window lives and is
// that thread's; with gLock held.
bool DueLocked(const Task& task) { return IsLiveLocked(task.target) && task.target->queue == task.postedTo; }

// Notes a task or an answer taken: the time since the previous one is one hand-over
// interval.
void NoteHandOver(ThreadQueue& self) {
  const int64_t now = NowNs();
  self.recentIntervalsNs[self.nextInterval] = now - self.lastHandOverNs;
  self.nextInterval = (self.nextInterval + 1) % ThreadQueue::kIntervals;
  self.lastHandOverNs = now;
}

// Twice the longest recent interval, so that the usual wait ends while spinning,
// within kMinSpin and kMaxSpin; none when one of them took kSleepAbove or more.
int64_t SpinBudgetNs(const ThreadQueue& self) {
  int64_t longest = 0;
  for (const int64_t interval : self.recentIntervalsNs) longest = std::max(longest, interval);
  return longest >= kSleepAboveNs ? 0 : std::clamp(2 * longest, kMinSpinNs, kMaxSpinNs);
}

// Waits until the calling thread's queue is signalled after `seen` or `finished()`,
// or until `deadlineNs` (a timer's). `waitingFor`, the task of this thread's send if
// it waits for one, is rescued before the thread sleeps when the thread it was posted
// to will never take it.
template <typename Finished>
void WaitForSignal(ThreadQueue& self, uint32_t seen, Finished finished, Task* waitingFor, int64_t deadlineNs) {
  const auto signalled = [&] { return self.signals.load(std::memory_order_seq_cst) != seen || finished(); };
  const int64_t budget = SpinBudgetNs(self);
  if (budget > 0) {
    const int64_t spinEnd = std::min(deadlineNs, NowNs() + budget);
    for (int round = 0;; ++round) {
      Relax();
      if (signalled()) return;
      if (round % 64 == 63 && NowNs() >= spinEnd) break;
    }
  }
  if (waitingFor != nullptr) {
    std::lock_guard<std::mutex> lock(gLock);
    if (!waitingFor->done.load(std::memory_order_seq_cst) && !DueLocked(*waitingFor))
      DrainDeadLocked(*waitingFor->postedTo);
  }
  self.sleeping.store(true, std::memory_order_seq_cst);
  while (!signalled()) {
    const int64_t timeoutNs = deadlineNs == kNoDeadline ? -1 : deadlineNs - NowNs();
    if (deadlineNs != kNoDeadline && timeoutNs <= 0) break;
    SleepWhile(self.signals, seen, timeoutNs);
  }
  self.sleeping.store(false, std::memory_order_relaxed);
}

// When the calling thread's next timer is due, or kNoDeadline.
int64_t NextTimerDue(const ThreadQueue& self) {
  int64_t due = kNoDeadline;
  for (const ThreadQueue::Timer& timer : self.timers) due = std::min(due, timer.dueNs);
  return due;
}

// Hands WM_TIMER to the window of the timer due first, if one is due, and sets it
// due again one interval later; false when none is due.
bool HandDueTimer(ThreadQueue& self) {
  if (self.timers.empty()) return false;  // the usual case between two messages: no clock read
  const int64_t now = NowNs();
  ThreadQueue::Timer* due = nullptr;
  for (ThreadQueue::Timer& timer : self.timers)
    if (timer.dueNs <= now && (due == nullptr || timer.dueNs < due->dueNs)) due = &timer;
  if (due == nullptr) return false;
  due->dueNs = now + due->intervalNs;
  // The handler may start and stop timers.
  HeadlessWindow* const window = due->window;
  const unsigned id = due->id;
  DispatchOwned(window, WM_TIMER, id, 0);
  return true;
}

// Runs the calling thread's tasks until `finished()`, and its timers when
// `handsTimers`; `waitingFor` as above. Every task taken and the end are hand-overs,
// also when they came without a wait; timers are not.
template <typename Finished>
void Serve(ThreadQueue& self, Finished finished, Task* waitingFor, bool handsTimers) {
  for (;;) {
    const uint32_t seen = self.signals.load(std::memory_order_seq_cst);
    if (finished()) {
      NoteHandOver(self);
      return;
    }
    if (Task* task = Take(self)) {
      NoteHandOver(self);
      RunTask(self, task);
      continue;
    }
    if (handsTimers && HandDueTimer(self)) continue;
    WaitForSignal(self, seen, finished, waitingFor, handsTimers ? NextTimerDue(self) : kNoDeadline);
  }
}

// Hands `task` to the thread its window belongs to and waits for it; the cached
// queue of the last send is tried first when `cached`.
intptr_t Deliver(ThreadQueue& self, Task& task, bool cached) {
  for (;;) {
    ThreadQueue* queue = nullptr;
    const bool fromCache = cached && self.lastTarget == task.target;
    if (fromCache) {
      queue = self.lastQueue;
    } else {
      std::unique_lock<std::mutex> lock(gLock);
      if (!IsLiveLocked(task.target)) return 0;
      queue = task.target->queue;
      self.lastTarget = task.target;
      self.lastQueue = queue;
    }
    if (queue == &self) {  // a window of this thread: the handler directly
      return task.work != nullptr ? (*task.work)()
                                  : Dispatch(task.target, task.message, task.wParam, task.lParam);
    }
    task.postedTo = queue;
    task.replyTo = &self;
    task.done.store(false, std::memory_order_relaxed);
    Push(*queue, &task);
    Signal(*queue);
    Serve(self, [&task] { return task.done.load(std::memory_order_seq_cst); }, &task, false);
    if (task.delivered) return task.result;
    self.lastTarget = nullptr;
    if (!fromCache) return 0;  // the window was gone
    cached = false;            // the remembered queue no longer serves the window: look it up
  }
}

struct QueueHolder {
  ThreadQueue* queue = nullptr;
  ~QueueHolder() {
    if (queue == nullptr) return;
    if (headless::IWindowObserver* observer = gObserver.load()) observer->ThreadEnded(headless::Desktop());
    std::lock_guard<std::mutex> lock(gLock);
    queue->windows.clear();
    queue->timers.clear();
    DrainDeadLocked(*queue);
    queue->lastTarget = nullptr;
    queue->lastQueue = nullptr;
    queue->lastHandOverNs = 0;
    std::fill(std::begin(queue->recentIntervalsNs), std::end(queue->recentIntervalsNs), 0);
    FreeQueues().push_back(queue);
  }
};

}  // namespace

ThreadQueue::ThreadQueue() : tail(&stub), head(&stub) {}

ThreadQueue& CurrentQueue() {
  thread_local QueueHolder holder;
  if (holder.queue == nullptr) {
    std::lock_guard<std::mutex> lock(gLock);
    if (FreeQueues().empty()) {
      holder.queue = new ThreadQueue();  // never freed: see ThreadQueue
    } else {
      holder.queue = FreeQueues().back();
      FreeQueues().pop_back();
    }
  }
  return *holder.queue;
}

void Signal(ThreadQueue& queue) {
  queue.signals.fetch_add(1, std::memory_order_seq_cst);
  if (queue.sleeping.load(std::memory_order_seq_cst)) WakeOne(queue.signals);
}

void ServeUntilEnded(ThreadQueue& self, const HeadlessWindow* dialog) {
  Serve(self, [dialog] { return dialog->ending.load(std::memory_order_seq_cst); }, nullptr, true);
}

void StopTimers(ThreadQueue& self, const HeadlessWindow* window) {
  std::erase_if(self.timers, [window](const ThreadQueue::Timer& timer) { return timer.window == window; });
}

void DrainDeadLocked(ThreadQueue& queue) {
  TakingLock taking(queue);
  while (Task* task = Pop(queue)) {
    if (DueLocked(*task)) {
      task->parkedNext = nullptr;
      (queue.parkedTail != nullptr ? queue.parkedTail->parkedNext : queue.parked) = task;
      queue.parkedTail = task;
    } else {
      Complete(task, 0, false);
    }
  }
  // Parked tasks whose window has gone since.
  Task** link = &queue.parked;
  queue.parkedTail = nullptr;
  while (Task* task = *link) {
    if (DueLocked(*task)) {
      queue.parkedTail = task;
      link = &task->parkedNext;
    } else {
      *link = task->parkedNext;
      Complete(task, 0, false);
    }
  }
}

intptr_t RunOnWindowThread(HeadlessWindow* window, std::function<intptr_t()> work) {
  alignas(64) Task task;  // a cache line of its own: the receiver writes the reply into it
  task.target = window;
  task.work = &work;
  return Deliver(CurrentQueue(), task, false);
}

// Hands a message to the window's message map, else to its own procedure; on the
// window's thread, which alone creates and destroys its windows.
intptr_t Dispatch(HeadlessWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (!CurrentQueue().Owns(window)) return 0;
  return DispatchOwned(window, message, wParam, lParam);
}

intptr_t DispatchOwned(HeadlessWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  platform::CWindowHandler* handler = window->handler;
  intptr_t result = 0;
  if (handler == nullptr || !handler->ProcessWindowMessage(window, message, wParam, lParam, result))
    result = DefaultProcedure(window, message, wParam);
  if (headless::IWindowObserver* observer = gObserver.load())
    observer->MessageHandled(headless::Desktop(), window, message, wParam, lParam, result);
  return result;
}

}  // namespace headless::internal

namespace platform {

using namespace headless::internal;  // NOLINT: the parts of one window system

void StartTimer(WindowHandle window, unsigned id, unsigned milliseconds) {
  ThreadQueue& self = CurrentQueue();
  if (!self.Owns(window)) return;  // as SetTimer, which takes only the calling thread's windows
  const int64_t intervalNs = static_cast<int64_t>(milliseconds) * 1'000'000;
  const int64_t dueNs = NowNs() + intervalNs;
  for (ThreadQueue::Timer& timer : self.timers) {
    if (timer.window == window && timer.id == id) {
      timer.intervalNs = intervalNs;
      timer.dueNs = dueNs;
      return;
    }
  }
  self.timers.push_back({window, id, intervalNs, dueNs});
}

void StopTimer(WindowHandle window, unsigned id) {
  std::erase_if(CurrentQueue().timers,
                [window, id](const ThreadQueue::Timer& timer) { return timer.window == window && timer.id == id; });
}

intptr_t SendWindowMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  ThreadQueue& self = CurrentQueue();
  if (self.Owns(window)) return DispatchOwned(window, message, wParam, lParam);
  alignas(64) Task task;  // as above
  task.target = window;
  task.message = message;
  task.wParam = wParam;
  task.lParam = lParam;
  return Deliver(self, task, true);
}

}  // namespace platform
