#pragma once

#include <cstdint>

#include "log/run_log.h"
#include "platform/env.h"
#include "run/progress_messages.h"
#include "run/run_front_end.h"
#include "run/run_settings.h"
#include "run/script_runner.h"
#include "ui/extent_list_box.h"
#include "ui/message_map.h"

// The modal window of a script run (template 101): it holds the runner, starts its
// worker when it opens and lists what the worker reports. As the run's front end it
// hands each progress code to its own window with the blocking send, and shows the
// error dialog (CErrorDlg) modally on the worker thread for a failed statement.
//
// The line number of the statement being executed is shown at once when the edit was
// last changed kLineIntervalMs ago or longer, else by a one-shot timer once that time
// has passed: setting an edit's text costs more than a fast statement under Wine, and
// nobody reads numbers that change faster. The end of a run, and a failure before the
// user is asked, show the exact line at once.
class CProgressDlg : public CModalDialog, private IRunFrontEnd {
 public:
  // `env`'s clock times the line number's updates; the runner works through it too.
  explicit CProgressDlg(CRunLog* log, platform::Env* env = platform::Env::Default());
  ~CProgressDlg() override;

  // Hands the run settings to the runner, which keeps them, and prepares the run; false (with the reason in the run
  // log) when it cannot start.
  bool Init(CRunSettings&& settings);
  bool IsAborted() const { return aborted; }
  // Waits until the worker thread has ended.
  void WaitForWorker() { runner.WaitForEnd(); }
  // The worker could not carry the run out (see CScriptRunner::RunFailed).
  bool RunFailed() const { return runner.RunFailed(); }
  CScriptRunner& Runner() { return runner; }

  BEGIN_MSG_MAP(CProgressDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(PROGRESS_MESSAGE, OnProgress)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

  // The list is trimmed to this many lines before a message adds its own.
  static constexpr int kMaxListLines = 500;
  // The line number changes at most this often, but for the run's end and a failure.
  static constexpr unsigned kLineIntervalMs = 50;

 private:
  static constexpr unsigned kLineTimer = 1;  // the id of the dialog's only timer

  // IRunFrontEnd, on the worker thread.
  void ReportProgress(int code) override;
  FailureAnswer AskAboutFailure(CDbConnection& connection, const CScriptStatement& statement) override;

  intptr_t OnInitDialog(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t OnProgress(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t OnTimer(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t OnOK(unsigned notifyCode, unsigned id, WindowHandle control, bool& handled);
  intptr_t OnCancel(unsigned notifyCode, unsigned id, WindowHandle control, bool& handled);

  bool aborted = false;
  WindowHandle okButton = nullptr;
  // The window the worker reports to, set before the worker starts.
  WindowHandle runWindow = nullptr;
  CScriptRunner runner;
  CExtentListBox list;
  WindowHandle lineEdit = nullptr;
  CRunLog* log;
  platform::Env* env;
  // The line of the current statement, the one the edit shows (0: none yet) and when
  // that was set; whether the timer will show the current one.
  int32_t currentLine = 0;
  int32_t shownLine = 0;
  uint64_t lineShownAt = 0;
  bool lineTimerSet = false;

  // Shows currentLine when it is not shown yet: at once when `atOnce` or the last
  // change was at least kLineIntervalMs ago, else by the timer.
  void UpdateLine(bool atOnce);
};
