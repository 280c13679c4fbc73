// The headless window system (see headless_windows.h). One lock guards every
// window and every queue; handlers and observers always run without it.
#include "platform/posix/headless_windows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "res/resource.h"

namespace {

// Emulates modal dialogs and their controls in memory, so that dialog code can run and be driven
// without a display. A dialog is built from compiled-in templates and lives inside RunModalDialog,
// whose loop runs the work queued for its thread until EndModalDialog marks it as ending. A
// message from another thread becomes a task in the owning thread's queue, and the sender waits
// for the reply; state reads and simple changes go straight to the window under the lock. A driver
// acts through the desktop object, and an observer hears of dialogs, handled messages and ending
// threads.
struct ThreadQueue;

// Pixels of the fixed font that stands for the dialog font.
constexpr int kCharWidth = 6;
constexpr int kCharHeight = 13;
// Takes the place of the owner's rectangle when CenterWindow finds no visible owner.
constexpr platform::WindowRect kWorkArea{0, 0, 1280, 984};

// Position and size are in dialog units here; PixelRect converts them when the window is built.
struct ControlTemplate {
  const char* text;
  int id;
  const char* className;
  uint32_t style;
  int x, y, width, height;
};

struct DialogTemplate {
  int id;
  int x, y, width, height;
  uint32_t style;
  uint32_t exStyle;
  const char* caption;
  std::vector<ControlTemplate> controls;
};

// The three macros turn the definitions into nested initialisers: the first opens a dialog's row
// and its control list, the second adds a control, the last closes both. Point size and font are
// dropped, as text is measured with the fixed cell above.
const DialogTemplate kDialogTemplates[] = {
#define TOLVEX_DIALOG(id, extended, x, y, width, height, style, exStyle, caption, pointSize, font) \
  {id, x, y, width, height, style, exStyle, caption, {
#define TOLVEX_CONTROL(text, id, className, style, x, y, width, height) \
  {text, id, className, style, x, y, width, height},
#define TOLVEX_DIALOG_END() }},
#include "res/dialogs.def"
#undef TOLVEX_DIALOG
#undef TOLVEX_CONTROL
#undef TOLVEX_DIALOG_END
};

}  // namespace

// Serves dialogs and controls alike; a null parent marks a dialog. A dialog owns its controls, so
// freeing it frees them, while owner, focus and handler are plain pointers that own nothing.
struct HeadlessWindow {
  HeadlessWindow* parent = nullptr;  // a control's dialog
  HeadlessWindow* owner = nullptr;   // a dialog's owner
  ThreadQueue* queue = nullptr;      // of the thread the window belongs to
  // Stays 0 for a control, by which Press and EndModalDialog refuse one.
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
  // Deletions do not lower it: three lines added and one deleted leave 3 here and two lines in the
  // box.
  uint64_t linesAdded = 0;
  int curSel = -1;
  int horizontalExtent = 0;
  // Edit: the selection, start and end (end may lie before start).
  int selStart = 0;
  int selEnd = 0;
  // Dialog.
  HeadlessWindow* focus = nullptr;
  // Stops the loop in RunModalDialog; the window itself lives on until that function destroys it.
  bool ending = false;
  intptr_t result = 0;
  bool disabledOwner = false;
};

namespace {

// A piece of work handed to the thread a window belongs to; the sender waits for it.
struct Task {
  HeadlessWindow* target;
  std::function<intptr_t()> work;
  ThreadQueue* replyTo;
  intptr_t result = 0;
  bool done = false;
};

std::mutex gLock;
// Handles are raw pointers, so this set tells an existing window from a destroyed one.
std::unordered_set<const HeadlessWindow*> gLive;
// Atomic because it is read without gLock, which is not held while an observer is called.
std::atomic<headless::IWindowObserver*> gObserver{nullptr};

struct ThreadQueue {
  std::deque<Task*> incoming;
  std::condition_variable wake;  // incoming work, or the reply to this thread's send
  std::atomic<uint64_t> signals{0};  // counts the wake-ups, so a waiter can spin on it
  ~ThreadQueue();
};

// Wakes the queue's thread; with gLock held.
void SignalLocked(ThreadQueue& queue) {
  // The release pairs with the acquire load of WaitLocked's spin. As the count changes under
  // gLock, a waiter that compares it under the lock before sleeping misses no wake-up.
  queue.signals.fetch_add(1, std::memory_order_release);
  queue.wake.notify_all();
}

// Waits for the next wake-up of the calling thread's queue; with gLock held, and
// held again on return. A worker and its dialog hand each other a message every few
// microseconds, far less than a sleep and a wake cost, so it spins a little first.
void WaitLocked(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
  constexpr auto kSpin = std::chrono::microseconds(100);
  // Read before the lock is given up, so a signal raised from then on shows as a changed count.
  const uint64_t seen = queue.signals.load(std::memory_order_relaxed);
  // Unlocked for the spin, or no other thread could queue work or reply meanwhile.
  lock.unlock();
  const auto deadline = std::chrono::steady_clock::now() + kSpin;
  bool signalled = false;
  for (int round = 0; !signalled; ++round) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();  // leaves the core's resources to a sibling thread meanwhile
#endif
    signalled = queue.signals.load(std::memory_order_acquire) != seen;
    // The clock is read only on rounds 63, 127 and so on, which keeps the other rounds cheap.
    if (!signalled && round % 64 == 63 && std::chrono::steady_clock::now() >= deadline) break;
  }
  lock.lock();
  // Compared again under the lock, since a signal may have come between the last round and lock().
  // The wait can also end spuriously, so callers loop on their own condition.
  if (!signalled && queue.signals.load(std::memory_order_relaxed) == seen) queue.wake.wait(lock);
}

ThreadQueue& CurrentQueue() {
  // One queue per thread, made at its first use. Its address identifies the thread a window
  // belongs to.
  thread_local ThreadQueue queue;
  return queue;
}

// Looks the pointer up without following it, so a stale handle may be passed.
bool IsLiveLocked(const HeadlessWindow* window) { return window != nullptr && gLive.count(window) != 0; }

// Once gLock is released after this, the sender may return and take the task with it, so the task
// must not be touched again.
void CompleteLocked(Task* task, intptr_t result) {
  task->result = result;
  task->done = true;
  SignalLocked(*task->replyTo);
}

// Runs the oldest task of `queue`, the calling thread's own.
void RunOneLocked(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
  // The queue must not be empty. The task is popped before it runs because its work may serve this
  // same queue, as a handler that opens another dialog does; left in front, it would be run again.
  Task* task = queue.incoming.front();
  queue.incoming.pop_front();
  // The work takes gLock itself, and the mutex is not recursive.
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
  // On the window's own thread the work is a plain call, ahead of anything queued.
  if (window->queue == &self) {
    lock.unlock();
    return work();
  }
  // The task lives in this stack frame and the queue holds only its address, so the function must
  // not return before `done` is set, by RunOneLocked or, when the window goes first, by
  // DestroyLocked.
  Task task{window, std::move(work), &self};
  window->queue->incoming.push_back(&task);
  SignalLocked(*window->queue);
  // The waiting thread keeps serving its own queue. If two threads send to each other at once,
  // each runs the other's task; a plain wait would block both for good.
  while (!task.done) {
    if (!self.incoming.empty())
      RunOneLocked(self, lock);
    else
      WaitLocked(self, lock);
  }
  return task.result;
}

bool IsButton(const HeadlessWindow* window) { return window->className == "Button"; }
bool IsEdit(const HeadlessWindow* window) { return window->className == "Edit"; }
bool IsListBox(const HeadlessWindow* window) { return window->className == "ListBox"; }
bool IsPushButton(const HeadlessWindow* window) {
  const uint32_t type = window->style & BS_TYPEMASK;
  return IsButton(window) && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// Searches in template order, so the first of several controls with the same id is found.
HeadlessWindow* FindItemLocked(const HeadlessWindow* dialog, int id) {
  for (const auto& control : dialog->controls)
    if (control->id == id) return control.get();
  return nullptr;
}

HeadlessWindow* FirstTabStopLocked(const HeadlessWindow* dialog) {
  for (const auto& control : dialog->controls)
    if ((control->style & WS_TABSTOP) != 0 && control->visible && control->enabled) return control.get();
  return nullptr;
}

// Whether the dialog of `control` may take the user's input at `control`.
bool TakesInputLocked(const HeadlessWindow* control) {
  // The dialog's own visibility is not asked for, so a dialog run hidden can still be driven.
  return IsLiveLocked(control) && control->parent != nullptr && control->parent->enabled && control->visible &&
         control->enabled;
}

// A focused control that is hidden or disabled loses the focus to its dialog.
void DropFocusLocked(HeadlessWindow* window) {
  if (window->parent != nullptr && window->parent->focus == window && (!window->visible || !window->enabled))
    window->parent->focus = nullptr;
}

void NormalisedSelection(const HeadlessWindow* edit, int& start, int& end) {
  const int length = static_cast<int>(edit->text.size());
  // An offset below 0 or past the end counts as the end. With 5 characters of text, 0 to -1
  // becomes 0 to 5, and 4 to 1 is swapped to 1 to 4.
  auto clamp = [length](int offset) { return offset < 0 || offset > length ? length : offset; };
  start = clamp(edit->selStart);
  end = clamp(edit->selEnd);
  if (start > end) std::swap(start, end);
}

// The edit control's own handling of a character.
void EditCharLocked(HeadlessWindow* edit, unsigned char ch) {
  if ((edit->style & ES_READONLY) != 0) return;
  int start = 0;
  int end = 0;
  NormalisedSelection(edit, start, end);
  std::string insert;
  if (ch == '\b') {
    // With nothing selected, the range grows by the byte before the caret, which the replace below
    // then deletes. A selection is deleted as it stands, and at offset 0 nothing changes.
    if (start == end && start > 0) --start;
  } else if (ch == '\n' || ch == '\r') {
    if ((edit->style & ES_MULTILINE) == 0) return;
    // Either line-end character inserts the whole pair.
    insert = "\r\n";
  } else {
    insert.assign(1, static_cast<char>(ch));
  }
  // One replace covers typing, overwriting and deleting: in "abcd" with 1 to 3 selected, "X" gives
  // "aXd" and puts the caret at 2.
  edit->text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), insert);
  edit->selStart = edit->selEnd = start + static_cast<int>(insert.size());
}

intptr_t DefaultProcedure(HeadlessWindow* window, unsigned message, uintptr_t wParam) {
  if (message == WM_INITDIALOG) return 1;  // the system sets the focus
  if (message == WM_CHAR) {
    std::lock_guard<std::mutex> lock(gLock);
    if (IsLiveLocked(window) && IsEdit(window)) EditCharLocked(window, static_cast<unsigned char>(wParam));
  }
  return 0;
}

// Hands a message to the window's message map, else to its own procedure; on the
// window's thread.
intptr_t Dispatch(HeadlessWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  platform::CWindowHandler* handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (!IsLiveLocked(window)) return 0;
    // Copied out so that the handler is called without the lock; it may call functions here that
    // take it.
    handler = window->handler;
  }
  intptr_t result = 0;
  if (handler == nullptr || !handler->ProcessWindowMessage(window, message, wParam, lParam, result))
    result = DefaultProcedure(window, message, wParam);
  // The observer hears of the message after it took effect, with the result the sender will get.
  if (headless::IWindowObserver* observer = gObserver.load())
    observer->MessageHandled(headless::Desktop(), window, message, wParam, lParam, result);
  return result;
}

// The 1 says that the command was delivered, not how the handler answered it.
intptr_t SendCommand(HeadlessWindow* dialog, HeadlessWindow* button, int id) {
  Dispatch(dialog, WM_COMMAND, platform::CommandParam(static_cast<unsigned>(id), BN_CLICKED),
           reinterpret_cast<intptr_t>(button));
  return 1;
}

// Escape and the close box: IDCANCEL, unless the IDCANCEL button is disabled.
intptr_t Cancel(HeadlessWindow* dialog) {
  HeadlessWindow* button = nullptr;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (!IsLiveLocked(dialog) || !dialog->enabled) return 0;
    button = FindItemLocked(dialog, IDCANCEL);
    // A dialog without an IDCANCEL button still gets the command, with a null button handle.
    if (button != nullptr && !button->enabled) return 0;
  }
  return SendCommand(dialog, button, IDCANCEL);
}

// Chooses under the lock and dispatches after it. A focused multi-line edit that wants returns
// gets the character; otherwise a focused push button is pressed, then the first default button,
// then IDOK, which is sent even when no control has that id.
intptr_t Enter(HeadlessWindow* dialog) {
  HeadlessWindow* target = nullptr;
  HeadlessWindow* button = nullptr;
  int id = IDOK;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (!IsLiveLocked(dialog) || !dialog->enabled) return 0;
    HeadlessWindow* focus = dialog->focus;
    // Compared with the whole mask, so an edit that has only one of the two styles does not take
    // the key.
    if (focus != nullptr && IsEdit(focus) && (focus->style & (ES_MULTILINE | ES_WANTRETURN)) ==
                                                 (ES_MULTILINE | ES_WANTRETURN)) {
      target = focus;
    } else if (focus != nullptr && IsPushButton(focus)) {
      button = focus;
    } else {
      for (const auto& control : dialog->controls) {
        if (IsButton(control.get()) && (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
          button = control.get();
          break;
        }
      }
      if (button == nullptr) button = FindItemLocked(dialog, IDOK);
    }
    if (button != nullptr) {
      // A disabled button swallows the key; no other button is tried instead.
      if (!button->enabled) return 0;
      id = button->id;
    }
  }
  if (target != nullptr) {
    Dispatch(target, WM_CHAR, '\r', 0);
    return 1;
  }
  return SendCommand(dialog, button, id);
}

// Needs gLock held and leaves freeing the memory to the caller, who must do so before giving up
// the lock.
void DestroyLocked(HeadlessWindow* dialog) {
  std::vector<HeadlessWindow*> windows{dialog};
  for (const auto& control : dialog->controls) windows.push_back(control.get());
  for (HeadlessWindow* window : windows) {
    gLive.erase(window);
    // The handler may outlive its window and must not keep a handle to freed memory.
    if (window->handler != nullptr) window->handler->windowHandle = nullptr;
  }
  // Work still queued for these windows finds them gone.
  auto& incoming = dialog->queue->incoming;
  // A sender is blocked on each of these tasks, so they are answered with 0 rather than just
  // dropped.
  for (auto it = incoming.begin(); it != incoming.end();) {
    if (std::find(windows.begin(), windows.end(), (*it)->target) != windows.end()) {
      CompleteLocked(*it, 0);
      it = incoming.erase(it);
    } else {
      ++it;
    }
  }
}

// A horizontal unit is a quarter of the character width and a vertical one an eighth of its
// height, rounded down: 50 units across are 50 * 6 / 4 = 75 pixels, 14 down are 14 * 13 / 8 = 22.
int DialogUnitsX(int units) { return units * kCharWidth / 4; }
int DialogUnitsY(int units) { return units * kCharHeight / 8; }
platform::WindowRect PixelRect(int x, int y, int width, int height) {
  // Right and bottom are converted from the sum, so rounding does not add up: x 1 and width 1 end
  // at 2 * 6 / 4 = 3, where two separate conversions would give 1 + 1 = 2.
  return {DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(x + width), DialogUnitsY(y + height)};
}

// Needs gLock held. The dialog starts hidden whatever its style says, and RunModalDialog shows it
// later; controls take their visibility from their own styles. Every window made here enters gLive
// and has to leave it through DestroyLocked before it is freed.
std::unique_ptr<HeadlessWindow> CreateDialogLocked(const DialogTemplate& from, HeadlessWindow* owner,
                                                   ThreadQueue* queue) {
  auto dialog = std::make_unique<HeadlessWindow>();
  dialog->owner = owner;
  dialog->queue = queue;
  dialog->templateId = from.id;
  // The class name Windows itself gives to dialog boxes.
  dialog->className = "#32770";
  dialog->text = from.caption;
  dialog->style = from.style;
  dialog->exStyle = from.exStyle;
  dialog->enabled = (from.style & WS_DISABLED) == 0;
  dialog->rect = PixelRect(from.x, from.y, from.width, from.height);
  for (const ControlTemplate& line : from.controls) {
    auto control = std::make_unique<HeadlessWindow>();
    control->parent = dialog.get();
    control->queue = queue;
    control->id = line.id;
    control->className = line.className;
    control->text = line.text;
    control->style = line.style;
    control->visible = (line.style & WS_VISIBLE) != 0;
    control->enabled = (line.style & WS_DISABLED) == 0;
    control->rect = PixelRect(line.x, line.y, line.width, line.height);
    gLive.insert(control.get());
    dialog->controls.push_back(std::move(control));
  }
  gLive.insert(dialog.get());
  return dialog;
}

// `read` runs with gLock held, so it must not call anything that locks again. It may also change
// the window, as ListAddString does to get a result back.
template <typename T, typename Read>
T Query(WindowHandle window, T fallback, Read read) {
  std::lock_guard<std::mutex> lock(gLock);
  return IsLiveLocked(window) ? read(window) : fallback;
}

// Reads go through Query on the calling thread. Input such as Press, SendKey or Type runs on the
// window's thread, so that handlers run there as they would for a user; false means the input was
// not taken.
class CDesktop final : public headless::IDesktop {
 public:
  int TemplateId(WindowHandle dialog) override {
    return Query(dialog, 0, [](HeadlessWindow* w) { return w->templateId; });
  }
  WindowHandle Owner(WindowHandle dialog) override {
    return Query(dialog, WindowHandle{}, [](HeadlessWindow* w) { return IsLiveLocked(w->owner) ? w->owner : nullptr; });
  }
  std::vector<WindowHandle> Controls(WindowHandle dialog) override {
    return Query(dialog, std::vector<WindowHandle>{}, [](HeadlessWindow* w) {
      std::vector<WindowHandle> out;
      for (const auto& control : w->controls) out.push_back(control.get());
      return out;
    });
  }
  WindowHandle Item(WindowHandle dialog, int id) override {
    return Query(dialog, WindowHandle{}, [id](HeadlessWindow* w) { return FindItemLocked(w, id); });
  }
  WindowHandle Focus(WindowHandle dialog) override {
    return Query(dialog, WindowHandle{}, [](HeadlessWindow* w) { return w->focus; });
  }
  int ControlId(WindowHandle window) override {
    return Query(window, 0, [](HeadlessWindow* w) { return w->id; });
  }
  std::string ClassName(WindowHandle window) override {
    return Query(window, std::string(), [](HeadlessWindow* w) { return w->className; });
  }
  std::string Text(WindowHandle window) override {
    return Query(window, std::string(), [](HeadlessWindow* w) { return w->text; });
  }
  uint32_t Style(WindowHandle window) override {
    return Query(window, uint32_t{0}, [](HeadlessWindow* w) { return w->style; });
  }
  bool IsVisible(WindowHandle window) override {
    return Query(window, false, [](HeadlessWindow* w) { return w->visible; });
  }
  bool IsEnabled(WindowHandle window) override {
    return Query(window, false, [](HeadlessWindow* w) { return w->enabled; });
  }
  platform::WindowRect Rect(WindowHandle window) override {
    return Query(window, platform::WindowRect{}, [](HeadlessWindow* w) {
      // A control's rectangle is kept relative to its dialog: left 10 in a dialog at 100 is
      // reported as 110.
      if (w->parent == nullptr) return w->rect;
      const platform::WindowRect& base = w->parent->rect;
      return platform::WindowRect{base.left + w->rect.left, base.top + w->rect.top, base.left + w->rect.right,
                                  base.top + w->rect.bottom};
    });
  }
  std::vector<std::string> Lines(WindowHandle listBox) override {
    return Query(listBox, std::vector<std::string>{}, [](HeadlessWindow* w) { return w->lines; });
  }
  uint64_t LinesAdded(WindowHandle listBox) override {
    return Query(listBox, uint64_t{0}, [](HeadlessWindow* w) { return w->linesAdded; });
  }
  int CurSel(WindowHandle listBox) override {
    return Query(listBox, -1, [](HeadlessWindow* w) { return w->curSel; });
  }
  int HorizontalExtent(WindowHandle listBox) override {
    return Query(listBox, 0, [](HeadlessWindow* w) { return w->horizontalExtent; });
  }
  void Selection(WindowHandle edit, int& start, int& end) override {
    // Set first, because Query skips the callback when the window is gone.
    start = end = 0;
    Query(edit, 0, [&](HeadlessWindow* w) {
      NormalisedSelection(w, start, end);
      return 0;
    });
  }

  bool Press(WindowHandle dialog, int buttonId) override {
    // The conditions are checked when the task runs, not when it is sent, since the dialog may
    // change in between.
    return RunOnWindowThread(dialog, [dialog, buttonId]() -> intptr_t {
             HeadlessWindow* button = nullptr;
             {
               std::lock_guard<std::mutex> lock(gLock);
               if (!IsLiveLocked(dialog) || dialog->templateId == 0) return 0;
               button = FindItemLocked(dialog, buttonId);
               if (button == nullptr || !IsButton(button) || !TakesInputLocked(button)) return 0;
               dialog->focus = button;
             }
             return SendCommand(dialog, button, buttonId);
           }) != 0;
  }
  bool SendKey(WindowHandle dialog, headless::Key key) override {
    return RunOnWindowThread(dialog, [dialog, key]() -> intptr_t {
             switch (key) {
               case headless::Key::Enter:
                 return Enter(dialog);
               case headless::Key::Escape:
                 return Cancel(dialog);
               case headless::Key::CtrlA: {
                 HeadlessWindow* focus = nullptr;
                 {
                   std::lock_guard<std::mutex> lock(gLock);
                   if (!IsLiveLocked(dialog) || !dialog->enabled || dialog->focus == nullptr) return 0;
                   focus = dialog->focus;
                 }
                 // 1 is the character code that Ctrl+A produces; what it does is up to the focused
                 // control's handler.
                 Dispatch(focus, WM_CHAR, 1, 0);
                 return 1;
               }
             }
             return 0;
           }) != 0;
  }
  bool CloseBox(WindowHandle dialog) override {
    return RunOnWindowThread(dialog, [dialog]() { return Cancel(dialog); }) != 0;
  }
  bool SetFocus(WindowHandle control) override {
    return RunOnWindowThread(control, [control]() -> intptr_t {
             std::lock_guard<std::mutex> lock(gLock);
             if (!TakesInputLocked(control)) return 0;
             control->parent->focus = control;
             return 1;
           }) != 0;
  }
  bool Type(WindowHandle control, const std::string& text) override {
    return RunOnWindowThread(control, [control, text]() -> intptr_t {
             {
               std::lock_guard<std::mutex> lock(gLock);
               if (!TakesInputLocked(control)) return 0;
               control->parent->focus = control;
             }
             // Each byte is a message of its own and passes the control's handler first. The cast
             // keeps bytes above 127 from being sign-extended into wParam.
             for (const char ch : text) Dispatch(control, WM_CHAR, static_cast<unsigned char>(ch), 0);
             return 1;
           }) != 0;
  }
  bool Move(WindowHandle window, int left, int top) override {
    return RunOnWindowThread(window, [window, left, top]() -> intptr_t {
             std::lock_guard<std::mutex> lock(gLock);
             if (!IsLiveLocked(window) || window->parent != nullptr) return 0;
             platform::WindowRect& rect = window->rect;
             // The new value is built before it is assigned, so Width() and Height() still see the
             // old rectangle.
             rect = {left, top, left + rect.Width(), top + rect.Height()};
             return 1;
           }) != 0;
  }

  void SetObserver(headless::IWindowObserver* observer) override { gObserver.store(observer); }
};

ThreadQueue::~ThreadQueue() {
  // Runs when a thread's thread_local queue is destroyed, so a thread that never used CurrentQueue
  // is not reported.
  if (headless::IWindowObserver* observer = gObserver.load()) observer->ThreadEnded(headless::Desktop());
}

const DialogTemplate* FindTemplate(unsigned id) {
  for (const DialogTemplate& dialog : kDialogTemplates)
    if (dialog.id == static_cast<int>(id)) return &dialog;
  return nullptr;
}

// Runs `change` on a live window under the lock.
template <typename Change>
void Modify(WindowHandle window, Change change) {
  std::lock_guard<std::mutex> lock(gLock);
  if (IsLiveLocked(window)) change(window);
}

}  // namespace

namespace headless {

IDesktop& Desktop() {
  static CDesktop desktop;
  return desktop;
}

}  // namespace headless

namespace platform {

// Blocks the calling thread, which the window then belongs to, until the dialog has ended. Returns
// the result given to EndModalDialog, or -1 for an unknown template or a null handler.
intptr_t RunModalDialog(unsigned templateId, WindowHandle owner, CWindowHandler* dialog,
                        DialogVisibility visibility) {
  const DialogTemplate* from = FindTemplate(templateId);
  if (from == nullptr || dialog == nullptr) return -1;
  ThreadQueue& self = CurrentQueue();
  std::unique_ptr<HeadlessWindow> window;
  {
    std::lock_guard<std::mutex> lock(gLock);
    HeadlessWindow* liveOwner = IsLiveLocked(owner) ? owner : nullptr;
    window = CreateDialogLocked(*from, liveOwner, &self);
    window->handler = dialog;
    dialog->windowHandle = window.get();
    // An owner that is already disabled, say by another dialog over it, is not recorded, so that
    // ending this one does not enable it too early.
    if (liveOwner != nullptr && liveOwner->enabled) {
      liveOwner->enabled = false;
      window->disabledOwner = true;
    }
  }
  HeadlessWindow* handle = window.get();
  // Sent while the dialog is still hidden, and without the lock, as the handler may set up
  // controls through functions that take it.
  const intptr_t setFocus = Dispatch(handle, WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(dialog));
  {
    std::lock_guard<std::mutex> lock(gLock);
    // An answer of 0 leaves the focus as the handler left it.
    if (setFocus != 0) handle->focus = FirstTabStopLocked(handle);
    // The handler may have ended the dialog already; it is then not shown, and the loop below ends
    // at once.
    if (!handle->ending && visibility == DialogVisibility::Shown) handle->visible = true;
  }
  headless::IDesktop& desktop = headless::Desktop();
  if (headless::IWindowObserver* observer = gObserver.load()) observer->DialogOpened(desktop, handle);
  intptr_t result = 0;
  {
    std::unique_lock<std::mutex> lock(gLock);
    // A dialog opened by a handler runs its own loop inside a task or call of this one. Both share
    // the thread's queue, so the inner loop also runs work sent to the outer dialog.
    while (!handle->ending) {
      if (!self.incoming.empty())
        RunOneLocked(self, lock);
      else
        WaitLocked(self, lock);
    }
    result = handle->result;
  }
  // Called before the window is destroyed, so the observer can still read its texts and lines.
  if (headless::IWindowObserver* observer = gObserver.load()) observer->DialogClosed(desktop, handle, result);
  std::lock_guard<std::mutex> lock(gLock);
  // Unregistered and freed under one hold of the lock, so no other thread can find the window live
  // and then read freed memory.
  DestroyLocked(handle);
  window.reset();
  return result;
}

void EndModalDialog(WindowHandle dialog, intptr_t result) {
  std::lock_guard<std::mutex> lock(gLock);
  // The first call decides the result; a repeated one changes nothing, and neither does one for a
  // control.
  if (!IsLiveLocked(dialog) || dialog->templateId == 0 || dialog->ending) return;
  // Only marks the end: a handler that calls this can go on using the window until it returns to
  // the loop.
  dialog->ending = true;
  dialog->result = result;
  dialog->visible = false;
  // As on Windows, the owner takes input again as soon as the dialog ends.
  if (dialog->disabledOwner && IsLiveLocked(dialog->owner)) dialog->owner->enabled = true;
  dialog->disabledOwner = false;
  // The call may come from another thread while the loop sleeps.
  SignalLocked(*dialog->queue);
}

// Links control and handler both ways. The handler must live as long as the control stays
// registered, because DestroyLocked writes to it. A dialog is refused, as its handler is set by
// RunModalDialog.
bool SubclassControl(WindowHandle control, CWindowHandler* handler) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!IsLiveLocked(control) || control->parent == nullptr || handler == nullptr) return false;
  control->handler = handler;
  handler->windowHandle = control;
  return true;
}

intptr_t SendWindowMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  // Returns once the message has been handled, on whichever thread that happens, or 0 when the
  // window is gone.
  return RunOnWindowThread(window, [=]() { return Dispatch(window, message, wParam, lParam); });
}

WindowHandle GetItem(WindowHandle dialog, int id) {
  return Query(dialog, WindowHandle{}, [id](HeadlessWindow* w) { return FindItemLocked(w, id); });
}

void SetText(WindowHandle window, const CString& text) {
  Modify(window, [&](HeadlessWindow* w) {
    w->text = text.str();
    // The old offsets need not fit the new text.
    w->selStart = w->selEnd = 0;
  });
}

CString GetText(WindowHandle window) {
  return CString(Query(window, std::string(), [](HeadlessWindow* w) { return w->text; }));
}

void Show(WindowHandle window, bool visible) {
  Modify(window, [visible](HeadlessWindow* w) {
    w->visible = visible;
    DropFocusLocked(w);
  });
}

void Enable(WindowHandle window, bool enabled) {
  Modify(window, [enabled](HeadlessWindow* w) {
    w->enabled = enabled;
    DropFocusLocked(w);
  });
}

bool IsShown(WindowHandle window) { return headless::Desktop().IsVisible(window); }
bool IsEnabled(WindowHandle window) { return headless::Desktop().IsEnabled(window); }

int ListAddString(WindowHandle listBox, const CString& text) {
  return Query(listBox, -1, [&](HeadlessWindow* w) {
    if (!IsListBox(w)) return -1;
    w->lines.push_back(text.str());
    ++w->linesAdded;
    return static_cast<int>(w->lines.size()) - 1;
  });
}

int ListDeleteString(WindowHandle listBox, int index) {
  return Query(listBox, -1, [index](HeadlessWindow* w) {
    if (!IsListBox(w) || index < 0 || index >= static_cast<int>(w->lines.size())) return -1;
    w->lines.erase(w->lines.begin() + index);
    if (w->curSel == index)
      w->curSel = -1;
    else if (w->curSel > index)
      --w->curSel;
    return static_cast<int>(w->lines.size());
  });
}

int ListCount(WindowHandle listBox) {
  return Query(listBox, -1, [](HeadlessWindow* w) { return IsListBox(w) ? static_cast<int>(w->lines.size()) : -1; });
}

CString ListGetText(WindowHandle listBox, int index) {
  return CString(Query(listBox, std::string(), [index](HeadlessWindow* w) {
    return index >= 0 && index < static_cast<int>(w->lines.size()) ? w->lines[static_cast<size_t>(index)]
                                                                     : std::string();
  }));
}

void ListSetCurSel(WindowHandle listBox, int index) {
  Modify(listBox, [index](HeadlessWindow* w) {
    // An index outside the list clears the selection.
    w->curSel = index >= 0 && index < static_cast<int>(w->lines.size()) ? index : -1;
  });
}

void ListSetHorizontalExtent(WindowHandle listBox, int pixels) {
  Modify(listBox, [pixels](HeadlessWindow* w) { w->horizontalExtent = pixels; });
}

void EditSelectAll(WindowHandle edit) {
  Modify(edit, [](HeadlessWindow* w) {
    w->selStart = 0;
    w->selEnd = static_cast<int>(w->text.size());
  });
}

CWindowDC::CWindowDC(WindowHandle window) : window_(window), dc_(nullptr) {}
CWindowDC::~CWindowDC() = default;
// Each byte is 6 pixels wide, so "abcd" measures 24.
int CWindowDC::TextWidth(const CString& text) const { return kCharWidth * text.GetLength(); }

int BorderWidth() { return 1; }

void CenterWindow(WindowHandle dialog) {
  Modify(dialog, [](HeadlessWindow* w) {
    HeadlessWindow* owner = w->owner;
    // A hidden or destroyed owner is passed over in favour of the work area.
    const bool overOwner = IsLiveLocked(owner) && owner->visible;
    w->rect = CenteredRect(w->rect, overOwner ? owner->rect : kWorkArea, kWorkArea);
  });
}

}  // namespace platform
