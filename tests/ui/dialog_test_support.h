// What the dialog tests share: an observer of the headless window system with
// replaceable hooks, a private directory for scripts and logs, and a helper that
// closes an interactive progress dialog the way a user does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "headless/desktop.h"
#include "ui/progress_dlg.h"

namespace ui_test {

// The observer of the window system while it lives. Hooks are set before the
// dialogs run and are called on the thread where the event happens.
class ObserverHooks final : public headless::IWindowObserver {
 public:
  ObserverHooks() { headless::Desktop().SetObserver(this); }
  ~ObserverHooks() { headless::Desktop().SetObserver(nullptr); }
  ObserverHooks(const ObserverHooks&) = delete;
  ObserverHooks& operator=(const ObserverHooks&) = delete;

  std::function<void(WindowHandle dialog)> opened;
  std::function<void(WindowHandle dialog, intptr_t result)> closed;
  std::function<void(WindowHandle window, unsigned message, uintptr_t wParam)> handled;

  void DialogOpened(headless::IDesktop&, WindowHandle dialog) override {
    if (opened) opened(dialog);
  }
  void DialogClosed(headless::IDesktop&, WindowHandle dialog, intptr_t result) override {
    if (closed) closed(dialog, result);
  }
  void MessageHandled(headless::IDesktop&, WindowHandle window, unsigned message, uintptr_t wParam, intptr_t,
                      intptr_t) override {
    if (handled) handled(window, message, wParam);
  }
  void ThreadEnded(headless::IDesktop&) override {}
};

// A directory of the test's own, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes `content` to a file of the directory and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string dir_;
};

std::string ReadFile(const std::string& path);
// How often `needle` occurs in `text`.
int Count(const std::string& text, const std::string& needle);

// The state of one control, as a user could see it.
struct ControlState {
  std::string text;
  bool visible = false;
  bool enabled = false;
  std::vector<std::string> lines;
  int curSel = -1;
  int extent = 0;
  bool operator==(const ControlState&) const = default;
};
// Every control of a dialog, in template order.
std::vector<ControlState> Snapshot(WindowHandle dialog);

headless::IDesktop& Desk();
// Whether the progress message with `code` is what `message`/`wParam` carry.
inline bool IsProgress(unsigned message, uintptr_t wParam, int code) {
  return message == WM_USER && wParam == static_cast<uintptr_t>(code);
}

// Presses "OK" of the progress dialog once its worker has ended: from the end of
// the run on, the press closes the dialog instead of asking for an abort.
class PressOkAfterWorker {
 public:
  PressOkAfterWorker() = default;
  ~PressOkAfterWorker() { Join(); }
  PressOkAfterWorker(const PressOkAfterWorker&) = delete;
  PressOkAfterWorker& operator=(const PressOkAfterWorker&) = delete;

  void Arm(CProgressDlg& dialog, WindowHandle window);
  void Join();
  // Pressed: "OK" was pressed since the last Reset.
  void Reset() { pressed_ = false; }
  bool Pressed() const { return pressed_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> pressed_{false};
};

}  // namespace ui_test
