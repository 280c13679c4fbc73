// What the dialog tests share: an observer of the headless window system with
// replaceable hooks, which also hands what it sees to the user who closes the
// progress dialog at the end of a run, and a view of the controls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "headless/desktop.h"
#include "progress_dialog_closer.h"
#include "res/resource.h"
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
  // Told about the progress dialog and the threads, when set.
  tolvex_host::ProgressDialogCloser* closer = nullptr;

  void DialogOpened(headless::IDesktop& desktop, WindowHandle dialog) override {
    if (closer != nullptr && desktop.TemplateId(dialog) == IDD_PROGRESS) closer->Opened(desktop, dialog);
    if (opened) opened(dialog);
  }
  void DialogClosed(headless::IDesktop&, WindowHandle dialog, intptr_t result) override {
    if (closer != nullptr) closer->Closed(dialog);
    if (closed) closed(dialog, result);
  }
  void MessageHandled(headless::IDesktop&, WindowHandle window, unsigned message, uintptr_t wParam, intptr_t,
                      intptr_t) override {
    if (closer != nullptr) closer->Handled(window, message, wParam);
    if (handled) handled(window, message, wParam);
  }
  void ThreadEnded(headless::IDesktop&) override {
    if (closer != nullptr) closer->ThreadEnded();
  }
};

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
  int progress = 0;
  bool operator==(const ControlState&) const = default;
};
// Every control of a dialog, in template order.
std::vector<ControlState> Snapshot(WindowHandle dialog);

headless::IDesktop& Desk();

}  // namespace ui_test
