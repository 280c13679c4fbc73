// The user who waits for the end of a run and then presses "OK" of the progress
// dialog. While the worker runs, the press would be an abort request; so the press
// comes once the run has reported its end and the worker thread has ended, and only
// where a user could press: when "OK" is shown and enabled (an unattended dialog
// that closes by itself is left alone).
//
// An observer of the window system hands on what it sees (the run tests, the dialog
// tests, tolvex-host); the press comes from a thread of the closer's own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "headless/desktop.h"

namespace tolvex_host {

class ProgressDialogCloser {
 public:
  // `beforePress` runs on the closer's thread just before the press.
  explicit ProgressDialogCloser(std::function<void()> beforePress = nullptr);
  ~ProgressDialogCloser();  // Stop()
  ProgressDialogCloser(const ProgressDialogCloser&) = delete;
  ProgressDialogCloser& operator=(const ProgressDialogCloser&) = delete;

  // From IWindowObserver: DialogOpened and DialogClosed of the progress dialog,
  // every MessageHandled and every ThreadEnded.
  void Opened(headless::IDesktop& desktop, WindowHandle dialog);
  void Closed(WindowHandle dialog);
  void Handled(WindowHandle window, unsigned message, uintptr_t wParam);
  void ThreadEnded();

  // Gives up waiting (the call has returned, whatever it showed).
  void Stop();
  // "OK" was pressed since the progress dialog last opened.
  bool Pressed();

 private:
  void PressWhenOver();

  const std::function<void()> beforePress_;
  std::mutex mutex_;
  std::condition_variable changed_;
  headless::IDesktop* desktop_ = nullptr;
  WindowHandle dialog_ = nullptr;
  std::thread::id dialogThread_;
  std::thread::id presserThread_;
  bool runEnded_ = false;
  bool workerEnded_ = false;
  bool closed_ = true;
  bool pressed_ = false;
  std::thread presser_;
};

}  // namespace tolvex_host
