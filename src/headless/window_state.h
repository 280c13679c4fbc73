// The headless window system's own state, shared by its parts (not for use outside
// src/headless/): the windows, the per-thread queues and the one lock that guards
// them. Handlers and observers always run without the lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "headless/desktop.h"

namespace headless::internal {
struct ThreadQueue;
}  // namespace headless::internal

struct HeadlessWindow {
  HeadlessWindow* parent = nullptr;  // a control's dialog
  HeadlessWindow* owner = nullptr;   // a dialog's owner
  headless::internal::ThreadQueue* queue = nullptr;      // of the thread the window belongs to
  int templateId = 0;
  int id = 0;
  std::string className;
  std::string text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  bool visible = false;
  bool enabled = true;
  platform::WindowRect rect;  // a dialog's on the screen, a control's in its dialog
  platform::CWindowHandler* handler = nullptr;
  std::vector<std::unique_ptr<HeadlessWindow>> controls;
  // List box.
  std::vector<std::string> lines;
  uint64_t linesAdded = 0;
  int curSel = -1;
  int horizontalExtent = 0;
  // Edit: the selection, start and end (end may lie before start).
  int selStart = 0;
  int selEnd = 0;
  // Dialog.
  HeadlessWindow* focus = nullptr;
  bool ending = false;
  intptr_t result = 0;
  bool disabledOwner = false;
};

namespace headless::internal {

// Pixels of the fixed font that stands for the dialog font.
constexpr int kCharWidth = 6;
constexpr int kCharHeight = 13;
constexpr platform::WindowRect kWorkArea{0, 0, 1280, 984};

// A piece of work handed to the thread a window belongs to; the sender waits for it.
struct Task {
  HeadlessWindow* target;
  std::function<intptr_t()> work;
  ThreadQueue* replyTo;
  intptr_t result = 0;
  bool done = false;
};

struct ThreadQueue {
  std::deque<Task*> incoming;
  std::condition_variable wake;  // incoming work, or the reply to this thread's send
  std::atomic<uint64_t> signals{0};  // counts the wake-ups, so a waiter can spin on it
  ~ThreadQueue();
};

extern std::mutex gLock;
extern std::unordered_set<const HeadlessWindow*> gLive;
extern std::atomic<IWindowObserver*> gObserver;

inline bool IsLiveLocked(const HeadlessWindow* window) { return window != nullptr && gLive.count(window) != 0; }

// ---- Queues and the re-entrant send (message_queue.cc) --------------------------

// Wakes the queue's thread; with gLock held.
void SignalLocked(ThreadQueue& queue);
// Waits for the next wake-up of the calling thread's queue; with gLock held, and
// held again on return. A worker and its dialog hand each other a message every few
// microseconds, far less than a sleep and a wake cost, so it spins a little first.
void WaitLocked(ThreadQueue& queue, std::unique_lock<std::mutex>& lock);
ThreadQueue& CurrentQueue();
void CompleteLocked(Task* task, intptr_t result);
// Runs the oldest task of `queue`, the calling thread's own.
void RunOneLocked(ThreadQueue& queue, std::unique_lock<std::mutex>& lock);
// Runs `work` on the thread `window` belongs to and returns its result; 0 when the
// window does not exist (any more).
intptr_t RunOnWindowThread(HeadlessWindow* window, std::function<intptr_t()> work);
// Hands a message to the window's message map, else to its own procedure; on the
// window's thread.
intptr_t Dispatch(HeadlessWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam);

// ---- The control models (controls.cc) -------------------------------------------

inline bool IsButton(const HeadlessWindow* window) { return window->className == "Button"; }
inline bool IsEdit(const HeadlessWindow* window) { return window->className == "Edit"; }
inline bool IsListBox(const HeadlessWindow* window) { return window->className == "ListBox"; }
bool IsPushButton(const HeadlessWindow* window);
HeadlessWindow* FindItemLocked(const HeadlessWindow* dialog, int id);
// Whether the dialog of `control` may take the user's input at `control`.
bool TakesInputLocked(const HeadlessWindow* control);
// A focused control that is hidden or disabled loses the focus to its dialog.
void DropFocusLocked(HeadlessWindow* window);
void NormalisedSelection(const HeadlessWindow* edit, int& start, int& end);
// The window's own procedure: the default dialog handling, or the control's.
intptr_t DefaultProcedure(HeadlessWindow* window, unsigned message, uintptr_t wParam);

// ---- The dialog manager (dialog_manager.cc) -------------------------------------

// A click on `button` (may be null) with command id `id`.
intptr_t SendCommand(HeadlessWindow* dialog, HeadlessWindow* button, int id);
// Escape and the close box: IDCANCEL, unless the IDCANCEL button is disabled.
intptr_t Cancel(HeadlessWindow* dialog);
// Enter: the focused push button, the default button or a line break into an edit.
intptr_t Enter(HeadlessWindow* dialog);

template <typename T, typename Read>
T Query(WindowHandle window, T fallback, Read read) {
  std::lock_guard<std::mutex> lock(gLock);
  return IsLiveLocked(window) ? read(window) : fallback;
}

// Runs `change` on a live window under the lock.
template <typename Change>
void Modify(WindowHandle window, Change change) {
  std::lock_guard<std::mutex> lock(gLock);
  if (IsLiveLocked(window)) change(window);
}

}  // namespace headless::internal
