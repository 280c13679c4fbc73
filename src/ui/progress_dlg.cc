#include "ui/progress_dlg.h"

#include <utility>

#include "platform/platform.h"
#include "res/resource.h"
#include "ui/dialog_texts.h"
#include "ui/error_dlg.h"

namespace {

// The question before an abort of an interactive run (template 103): "Ja" or "Nein",
// "Nein" focused, so that Return alone never aborts; Escape and the close box say no.
class CAbortQuestionDlg : public CModalDialog {
 public:
  explicit CAbortQuestionDlg(platform::Language language) : CModalDialog(IDD_ASK_ABORT), language(language) {}

  BEGIN_MSG_MAP(CAbortQuestionDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDYES, OnAnswer)
  COMMAND_ID_HANDLER(IDNO, OnAnswer)
  COMMAND_ID_HANDLER(IDCANCEL, OnAnswer)
  END_MSG_MAP()

 private:
  intptr_t OnInitDialog(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/, bool& /*handled*/) {
    ShowTemplateTexts(windowHandle, IDD_ASK_ABORT, language);
    platform::CenterWindow(windowHandle);
    platform::SetText(GetDlgItem(IDC_QUESTION), platform::LoadResourceString(IDS_ASK_ABORT, language));
    platform::FocusControl(windowHandle, GetDlgItem(IDNO));
    return 0;  // the focus is set
  }
  intptr_t OnAnswer(unsigned /*notifyCode*/, unsigned id, WindowHandle /*control*/, bool& /*handled*/) {
    EndDialog(id == IDYES ? IDYES : IDNO);
    return 0;
  }

  platform::Language language;
};

}  // namespace

CProgressDlg::CProgressDlg(CRunLog* log, platform::Env* env) : CModalDialog(IDD_PROGRESS), runner(env), log(log) {}

CProgressDlg::~CProgressDlg() = default;

bool CProgressDlg::Init(CRunSettings&& settings) { return runner.Prepare(std::move(settings), log); }

void CProgressDlg::ReportProgress(int code) {
  platform::SendWindowMessage(runWindow, PROGRESS_MESSAGE, static_cast<uintptr_t>(code), 0);
}

IRunFrontEnd::FailureAnswer CProgressDlg::AskAboutFailure(CDbConnection& connection,
                                                          const CScriptStatement& statement) {
  const CRunSettings& settings = runner.Settings();
  CErrorDlg dialog(&connection, settings.dbType, settings.scriptFile, &statement, log, settings.language);
  return dialog.DoModal(runWindow) == CErrorDlg::kAbort ? FailureAnswer::Abort : FailureAnswer::Continue;
}

intptr_t CProgressDlg::OnInitDialog(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/,
                                    bool& /*handled*/) {
  const CRunSettings& settings = runner.Settings();
  ShowTemplateTexts(windowHandle, IDD_PROGRESS, settings.language);
  platform::CenterWindow(windowHandle);
  platform::SetText(GetDlgItem(IDC_DB_TYPE), settings.dbType);
  // The dialogs' texts are the code page's: a letter it lacks shows as Windows converts it.
  platform::SetText(GetDlgItem(IDC_SCRIPT_FILE), platform::ParameterToCodePage(settings.scriptFile));
  list.Attach(GetDlgItem(IDC_PROGRESS_LIST));
  lineEdit = GetDlgItem(IDC_PROGRESS_LINE);
  progressBar = GetDlgItem(IDC_PROGRESS_BAR);
  platform::ProgressSetRange(progressBar, 1000);
  runWindow = windowHandle;
  const bool started = runner.Start(this);
  okButton = GetDlgItem(IDOK);
  if (runner.Settings().unattended) {
    platform::Show(okButton, false);
    platform::Show(GetDlgItem(IDCANCEL), true);
    platform::FocusControl(windowHandle, GetDlgItem(IDCANCEL));
  } else {
    // "OK" takes the focus once it is enabled; no edit gets it meanwhile (it
    // would open with its text selected).
    platform::Enable(okButton, false);
  }
  if (started) {
    platform::StartTimer(windowHandle, kProgressTimer, kProgressIntervalMs);
    progressTimerSet = true;
  } else {
    // No worker will ever report: the run is over before it began. The runner has
    // logged why. Nobody may be there to close an unattended dialog.
    aborted = true;
    EnableOk();
    if (runner.Settings().unattended) EndDialog(IDOK);
  }
  return 0;  // the focus is set
}

CString CProgressDlg::ListText(unsigned id) const {
  return platform::LoadResourceString(id, runner.Settings().language);
}

void CProgressDlg::EnableOk() {
  platform::Enable(okButton, true);
  if (platform::IsShown(okButton)) platform::FocusControl(windowHandle, okButton);
}

intptr_t CProgressDlg::OnProgress(unsigned /*message*/, uintptr_t wParam, intptr_t /*lParam*/, bool& /*handled*/) {
  while (list.GetCount() > kMaxListLines) list.DeleteString(0);
  switch (static_cast<int>(wParam)) {
    case PROGRESS_FAILED:
      // The error dialog may open next: the user must see the failed line.
      ShowProgress();
      list.AddString(runner.GetCurrentText());
      list.AddString(ListText(IDS_LIST_FAILED));
      break;
    case PROGRESS_ABORTED:
      ShowFinalProgress();
      aborted = true;
      list.AddString(runner.GetCurrentText());
      list.AddString(ListText(IDS_LIST_ABORTED));
      EnableOk();
      // Ended by the script's "--pragma onerror:abort", not by a button here:
      // nobody may be there to close an unattended dialog.
      if (runner.Settings().unattended && !runner.AbortRequested()) EndDialog(IDOK);
      break;
    case PROGRESS_STARTED:
      list.AddString(ListText(IDS_LIST_STARTED));
      EnableOk();
      break;
    case PROGRESS_FINISHED:
      ShowFinalProgress();
      list.AddString(ListText(IDS_LIST_FINISHED));
      EnableOk();
      if (runner.Settings().unattended) EndDialog(IDOK);
      break;
    case PROGRESS_RUN_FAILED:
      // The worker ends without PROGRESS_FINISHED; the runner has logged why.
      ShowFinalProgress();
      EnableOk();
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

intptr_t CProgressDlg::OnTimer(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/, bool& /*handled*/) {
  ShowProgress();
  return 0;
}

void CProgressDlg::ShowProgress() {
  // A statement run once per name keeps its line, and setting an edit's text costs
  // the same under Windows when it stays.
  const int32_t line = runner.ProgressLine();
  if (line != shownLine) {
    platform::SetText(lineEdit, FormatString("%d", static_cast<int>(line)));
    shownLine = line;
  }
  const int permille = runner.ReadPermille();
  if (permille != shownPermille) {
    platform::ProgressSetPos(progressBar, permille);
    shownPermille = permille;
  }
}

void CProgressDlg::ShowFinalProgress() {
  if (progressTimerSet) platform::StopTimer(windowHandle, kProgressTimer);
  progressTimerSet = false;
  ShowProgress();
}

intptr_t CProgressDlg::OnOK(unsigned /*notifyCode*/, unsigned id, WindowHandle /*control*/, bool& /*handled*/) {
  // While the worker runs, "OK" is an abort request: the dialog must outlive it.
  if (runner.IsRunning())
    RequestAbort();
  else
    EndDialog(static_cast<intptr_t>(id));
  return 0;
}

intptr_t CProgressDlg::OnCancel(unsigned /*notifyCode*/, unsigned /*id*/, WindowHandle /*control*/, bool& /*handled*/) {
  if (runner.IsRunning()) RequestAbort();
  platform::Show(GetDlgItem(IDCANCEL), false);
  platform::Show(okButton, true);
  platform::FocusControl(windowHandle, okButton);
  return 0;
}

void CProgressDlg::RequestAbort() {
  // An unattended run's "Abbrechen" aborts at once, as its only button during the
  // run. A user of an interactive run is asked once; an abort on its way is not
  // asked about again.
  if (!runner.Settings().unattended) {
    if (runner.AbortRequested()) return;
    CAbortQuestionDlg question(runner.Settings().language);
    if (question.DoModal(windowHandle) != IDYES || !runner.IsRunning()) return;
  }
  runner.Stop(0);
}
