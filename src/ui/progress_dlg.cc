#include "ui/progress_dlg.h"

#include <utility>

#include "res/resource.h"
#include "ui/error_dlg.h"

CProgressDlg::CProgressDlg(CRunLog* log, platform::Env* env) : CModalDialog(IDD_PROGRESS), log(log), env(env) {}

CProgressDlg::~CProgressDlg() = default;

bool CProgressDlg::Init(CRunSettings&& settings) {
  return runner.Prepare(std::move(settings), log);
}

void CProgressDlg::ReportProgress(int code) {
  platform::SendWindowMessage(runWindow, PROGRESS_MESSAGE, static_cast<uintptr_t>(code), 0);
}

IRunFrontEnd::FailureAnswer CProgressDlg::AskAboutFailure(CDbConnection& connection,
                                                          const CScriptStatement& statement) {
  const CRunSettings& settings = runner.Settings();
  CErrorDlg dialog(&connection, settings.dbType, settings.scriptFile, &statement, log);
  return dialog.DoModal(runWindow) == CErrorDlg::kAbort ? FailureAnswer::Abort : FailureAnswer::Continue;
}

intptr_t CProgressDlg::OnInitDialog(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/,
                                    bool& /*handled*/) {
  platform::CenterWindow(windowHandle);
  const CRunSettings& settings = runner.Settings();
  platform::SetText(GetDlgItem(IDC_DB_TYPE), settings.dbType);
  // The dialogs' texts are the code page's: a letter it lacks shows as Windows converts it.
  platform::SetText(GetDlgItem(IDC_SCRIPT_FILE), platform::ParameterToCodePage(settings.scriptFile));
  list.Attach(GetDlgItem(IDC_PROGRESS_LIST));
  lineEdit = GetDlgItem(IDC_PROGRESS_LINE);
  runWindow = windowHandle;
  const bool started = runner.Start(this);
  okButton = GetDlgItem(IDOK);
  if (runner.Settings().unattended) {
    platform::Show(okButton, false);
    platform::Show(GetDlgItem(IDCANCEL), true);
  } else {
    platform::Enable(okButton, false);
  }
  if (!started) {
    // No worker will ever report: the run is over before it began. The runner has
    // logged why. Nobody may be there to close an unattended dialog.
    aborted = true;
    platform::Enable(okButton, true);
    if (runner.Settings().unattended) EndDialog(IDOK);
  }
  return 1;
}

intptr_t CProgressDlg::OnProgress(unsigned /*message*/, uintptr_t wParam, intptr_t /*lParam*/,
                                  bool& /*handled*/) {
  while (list.GetCount() > kMaxListLines) list.DeleteString(0);
  switch (static_cast<int>(wParam)) {
    case PROGRESS_STATEMENT:
      currentLine = runner.GetCurrentLine();
      UpdateLine(false);
      break;
    case PROGRESS_FAILED:
      // The error dialog may open next: the user must see the failed line.
      UpdateLine(true);
      list.AddString(runner.GetCurrentText());
      list.AddString("***ERROR SQL***");
      break;
    case PROGRESS_ABORTED:
      UpdateLine(true);
      aborted = true;
      list.AddString(runner.GetCurrentText());
      list.AddString("...Verarbeitung abgebrochen");
      platform::Enable(okButton, true);
      // Ended by the script's "--pragma onerror:abort", not by a button here:
      // nobody may be there to close an unattended dialog.
      if (runner.Settings().unattended && !runner.AbortRequested()) EndDialog(IDOK);
      break;
    case PROGRESS_STARTED:
      list.AddString("Verarbeitung gestarter...");
      platform::Enable(okButton, true);
      break;
    case PROGRESS_FINISHED:
      UpdateLine(true);
      list.AddString("...Ende");
      platform::Enable(okButton, true);
      if (runner.Settings().unattended) EndDialog(IDOK);
      break;
    case PROGRESS_RUN_FAILED:
      // The worker ends without PROGRESS_FINISHED; the runner has logged why.
      UpdateLine(true);
      platform::Enable(okButton, true);
      if (runner.Settings().unattended) EndDialog(IDOK);
      break;
    default:
      break;
  }
  // Selecting the line that is already selected would only redraw it.
  const int last = list.GetCount() - 1;
  if (list.GetCurSel() != last) list.SetCurSel(last);
  return 1;
}

intptr_t CProgressDlg::OnTimer(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/,
                               bool& /*handled*/) {
  UpdateLine(true);
  return 0;
}

void CProgressDlg::UpdateLine(bool atOnce) {
  if (lineTimerSet && atOnce) {
    platform::StopTimer(windowHandle, kLineTimer);
    lineTimerSet = false;
  }
  // A statement run once per name keeps its line, and setting an edit's text costs
  // the same under Wine when it stays.
  if (currentLine == shownLine || lineTimerSet) return;
  const uint64_t now = env->SteadyMilliseconds();
  const uint64_t elapsed = now - lineShownAt;
  if (atOnce || shownLine == 0 || elapsed >= kLineIntervalMs) {
    platform::SetText(lineEdit, FormatString("%d", static_cast<int>(currentLine)));
    shownLine = currentLine;
    lineShownAt = now;
  } else {
    platform::StartTimer(windowHandle, kLineTimer, kLineIntervalMs - static_cast<unsigned>(elapsed));
    lineTimerSet = true;
  }
}

intptr_t CProgressDlg::OnOK(unsigned /*notifyCode*/, unsigned id, WindowHandle /*control*/, bool& /*handled*/) {
  // While the worker runs, "OK" is an abort request: the dialog must outlive it.
  if (runner.IsRunning())
    runner.Stop(0);
  else
    EndDialog(static_cast<intptr_t>(id));
  return 0;
}

intptr_t CProgressDlg::OnCancel(unsigned /*notifyCode*/, unsigned /*id*/, WindowHandle /*control*/,
                                bool& /*handled*/) {
  if (runner.IsRunning()) runner.Stop(0);
  platform::Show(GetDlgItem(IDCANCEL), false);
  platform::Show(okButton, true);
  return 0;
}
