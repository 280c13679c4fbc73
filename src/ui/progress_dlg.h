#pragma once

#include <cstdint>

#include "log/run_log.h"
#include "platform/env.h"
#include "run/progress_messages.h"
#include "run/run_front_end.h"
#include "run/run_settings.h"
#include "run/script_runner.h"
#include "ui/dialog_layout.h"
#include "ui/extent_list_box.h"
#include "ui/message_map.h"

// The modal window of a script run (template 101): it holds the runner, starts its
// worker when it opens and lists what the worker reports. As the run's front end it
// hands each progress code to its own window with the blocking send, and shows the
// error dialog (CErrorDlg) modally on the worker thread for a failed statement.
//
// While the run lasts, a timer shows the line of the statement being executed and,
// in the bar, the share of the script read, every kProgressIntervalMs, from what the
// runner publishes: setting an edit's text costs
// more than a fast statement under Windows, and nobody reads numbers that change
// faster. A failure (before the user is asked), an abort and the end show the exact
// line at once.
class CAbortQuestionDlg;

class CProgressDlg : public CModalDialog, private IRunFrontEnd {
 public:
  // The runner works through `env`.
  explicit CProgressDlg(CRunLog* log, platform::Env* env = platform::Env::Default());
  ~CProgressDlg() override;

  // Hands the run settings to the runner, which keeps them, and prepares the run; false (with the reason in the run
  // log) when it cannot start.
  bool Init(CRunSettings&& settings);
  bool IsAborted() const { return aborted; }
  // The dialog was created and initialised (its worker started or tried to): a
  // modal display whose owner is no window fails with 0, as if the dialog ended.
  bool Opened() const { return runWindow != nullptr; }
  // Waits until the worker thread has ended.
  void WaitForWorker() { runner.WaitForEnd(); }
  // The worker could not carry the run out (see CScriptRunner::RunFailed).
  bool RunFailed() const { return runner.RunFailed(); }
  CScriptRunner& Runner() { return runner; }

  BEGIN_MSG_MAP(CProgressDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(PROGRESS_MESSAGE, OnProgress)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

  // The list is trimmed to this many lines before a message adds its own.
  static constexpr int kMaxListLines = 500;
  // The line number changes at most this often, but for the run's end and a failure.
  static constexpr unsigned kProgressIntervalMs = 50;

 private:
  static constexpr unsigned kProgressTimer = 1;  // the id of the dialog's only timer

  // IRunFrontEnd, on the worker thread.
  void ReportProgress(int code) override;
  FailureAnswer AskAboutFailure(CScriptExecution& execution, const CScriptStatement& statement) override;

  intptr_t OnInitDialog(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t OnProgress(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t OnTimer(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t OnSize(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t OnOK(unsigned notifyCode, unsigned id, WindowHandle control, bool& handled);
  intptr_t OnCancel(unsigned notifyCode, unsigned id, WindowHandle control, bool& handled);

  bool aborted = false;
  WindowHandle okButton = nullptr;
  // The window the worker reports to, set before the worker starts.
  WindowHandle runWindow = nullptr;
  CScriptRunner runner;
  CExtentListBox list;
  CDialogLayout layout;
  WindowHandle lineEdit = nullptr;
  WindowHandle progressBar = nullptr;
  CRunLog* log;
  // The line the edit shows (0: none yet), the share of the script the bar shows;
  // whether the timer runs.
  int32_t shownLine = 0;
  int shownPermille = 0;
  bool progressTimerSet = false;
  bool runOver = false;
  CAbortQuestionDlg* openQuestion = nullptr;  // while the abort question is open

  // A line of the list in the installer's language.
  CString ListText(unsigned id) const;
  // The run is over: "OK" in place of "Abbrechen", focused; an open abort question closes.
  void EndRun();
  // Asks the user whether to abort, holding the run meanwhile; aborts on "Ja".
  void RequestAbort();
  // Shows the line and the share of the script the runner published, where they
  // are not shown yet.
  void ShowProgress();
  // The run is over: the last figures at once, and no timer any more.
  void ShowFinalProgress();
};
