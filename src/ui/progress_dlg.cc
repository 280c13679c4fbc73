#include "ui/progress_dlg.h"

#include <utility>

#include "platform/platform.h"
#include "res/resource.h"
#include "ui/dialog_texts.h"
#include "ui/error_dlg.h"

// The question before an abort (template 103): "Ja" or "Nein", "Nein" focused, so
// that Return alone never aborts; Escape and the close box say no. Inside a
// transaction block it says that the block's statements will be rolled back
// (`blockLine`, 0: none).
class CAbortQuestionDlg : public CModalDialog {
 public:
  CAbortQuestionDlg(platform::Language language, int32_t blockLine)
      : CModalDialog(IDD_ASK_ABORT), language(language), blockLine(blockLine) {}
  // The run ended while the question was open: there is nothing left to abort.
  void Close() { EndDialog(IDNO); }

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
    platform::SetText(GetDlgItem(IDC_QUESTION), blockLine != 0 ? platform::FormatResourceInserts(
                                                                     IDS_ASK_ABORT_IN_BLOCK, language,
                                                                     {FormatString("%d", static_cast<int>(blockLine))})
                                                               : platform::LoadResourceString(IDS_ASK_ABORT, language));
    platform::FocusControl(windowHandle, GetDlgItem(IDNO));
    return 0;  // the focus is set
  }
  intptr_t OnAnswer(unsigned /*notifyCode*/, unsigned id, WindowHandle /*control*/, bool& /*handled*/) {
    EndDialog(id == IDYES ? IDYES : IDNO);
    return 0;
  }

  platform::Language language;
  int32_t blockLine;
};

CProgressDlg::CProgressDlg(CRunLog* log, platform::Env* env) : CModalDialog(IDD_PROGRESS), runner(env), log(log) {}

CProgressDlg::~CProgressDlg() = default;

bool CProgressDlg::Init(CRunSettings&& settings) { return runner.Prepare(std::move(settings), log); }

void CProgressDlg::ReportProgress(int code) {
  platform::SendWindowMessage(runWindow, PROGRESS_MESSAGE, static_cast<uintptr_t>(code), 0);
}

IRunFrontEnd::FailureAnswer CProgressDlg::AskAboutFailure(CScriptExecution& execution,
                                                          const CScriptStatement& statement) {
  const CRunSettings& settings = runner.Settings();
  CErrorDlg dialog(&execution, settings.dbType, settings.scriptFile, &statement, log, settings.language);
  return dialog.DoModal(runWindow) == CErrorDlg::kAbort ? FailureAnswer::Abort : FailureAnswer::Continue;
}

intptr_t CProgressDlg::OnInitDialog(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/,
                                    bool& /*handled*/) {
  const CRunSettings& settings = runner.Settings();
  ShowTemplateTexts(windowHandle, IDD_PROGRESS, settings.language);
  layout.Capture(windowHandle, IDD_PROGRESS, {{IDC_PROGRESS_LIST, true}, {IDC_SCRIPT_FILE, false}});
  layout.Fit();
  platform::CenterWindow(windowHandle);
  platform::SetText(GetDlgItem(IDC_DB_TYPE), settings.dbType);
  platform::SetText(GetDlgItem(IDC_SCRIPT_FILE), settings.scriptFile, platform::kParameterEncoding);
  list.Attach(GetDlgItem(IDC_PROGRESS_LIST));
  lineEdit = GetDlgItem(IDC_PROGRESS_LINE);
  progressBar = GetDlgItem(IDC_PROGRESS_BAR);
  platform::ProgressSetRange(progressBar, 1000);
  runWindow = windowHandle;
  const bool started = runner.Start(this);
  okButton = GetDlgItem(IDOK);
  // One button in every mode while the run lasts: "Abbrechen", which asks first
  // (so neither Return nor a stray click aborts); "OK" once the run is over. No
  // edit takes the focus (it would open with its text selected).
  platform::Show(okButton, false);
  platform::Show(GetDlgItem(IDCANCEL), true);
  platform::FocusControl(windowHandle, GetDlgItem(IDCANCEL));
  if (started) {
    platform::StartTimer(windowHandle, kProgressTimer, kProgressIntervalMs);
    progressTimerSet = true;
  } else {
    // No worker will ever report: the run is over before it began. The runner has
    // logged why. Nobody may be there to close an unattended dialog.
    aborted = true;
    EndRun();
    if (runner.Settings().unattended) EndDialog(IDOK);
  }
  return 0;  // the focus is set
}

CString CProgressDlg::ListText(unsigned id) const {
  return platform::LoadResourceString(id, runner.Settings().language);
}

void CProgressDlg::EndRun() {
  runOver = true;
  // Whatever the user was about to answer, the run has ended as it would have.
  if (openQuestion != nullptr) openQuestion->Close();
  platform::Show(GetDlgItem(IDCANCEL), false);
  platform::Show(okButton, true);
  platform::Enable(okButton, true);
  platform::FocusControl(windowHandle, okButton);
}

namespace {

// A statement as a line of the list, whose items have one line each: every line
// end becomes a blank.
CString ListLine(const CString& statement) {
  CString line = statement;
  line.Replace("\r\n", " ");
  line.Replace("\n", " ");
  return line;
}

}  // namespace

intptr_t CProgressDlg::OnProgress(unsigned /*message*/, uintptr_t wParam, intptr_t /*lParam*/, bool& /*handled*/) {
  while (list.GetCount() > kMaxListLines) list.DeleteString(0);
  switch (static_cast<int>(wParam)) {
    case PROGRESS_FAILED:
      // The error dialog may open next: the user must see the failed line.
      ShowProgress();
      list.AddString(ListLine(runner.GetCurrentText()), TEXT_UTF8);
      list.AddString(ListText(IDS_LIST_FAILED));
      break;
    case PROGRESS_ABORTED:
      ShowFinalProgress();
      aborted = true;
      list.AddString(ListLine(runner.GetCurrentText()), TEXT_UTF8);
      list.AddString(ListText(IDS_LIST_ABORTED));
      EndRun();
      // Ended by the script's "--pragma onerror:abort", not by a button here:
      // nobody may be there to close an unattended dialog.
      if (runner.Settings().unattended && !runner.AbortRequested()) EndDialog(IDOK);
      break;
    case PROGRESS_STARTED:
      list.AddString(ListText(IDS_LIST_STARTED));
      break;
    case PROGRESS_FINISHED:
      ShowFinalProgress();
      list.AddString(ListText(IDS_LIST_FINISHED));
      EndRun();
      if (runner.Settings().unattended) EndDialog(IDOK);
      break;
    case PROGRESS_RUN_FAILED:
      // The worker ends without PROGRESS_FINISHED; the runner has logged why.
      ShowFinalProgress();
      EndRun();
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

intptr_t CProgressDlg::OnSize(unsigned /*message*/, uintptr_t wParam, intptr_t /*lParam*/, bool& /*handled*/) {
  constexpr uintptr_t kMinimized = 1;  // SIZE_MINIMIZED: nothing to lay out
  if (wParam != kMinimized) layout.Arrange();
  return 0;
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
  // "OK" is there only once the run is over; Return during the run (the hidden
  // default button) does nothing.
  if (runOver) EndDialog(static_cast<intptr_t>(id));
  return 0;
}

intptr_t CProgressDlg::OnCancel(unsigned /*notifyCode*/, unsigned /*id*/, WindowHandle /*control*/, bool& /*handled*/) {
  if (!runOver) RequestAbort();
  return 0;
}

void CProgressDlg::RequestAbort() {
  // Asked once: an abort on its way, or a question open already, is not asked again.
  if (runner.AbortRequested() || openQuestion != nullptr) return;
  CAbortQuestionDlg question(runner.Settings().language, runner.OpenBlockLine());
  // Nothing more runs while the user thinks it over.
  runner.Hold();
  openQuestion = &question;
  const bool abort = question.DoModal(windowHandle) == IDYES && !runOver;
  openQuestion = nullptr;
  runner.Release(abort);
  // The statement running since before the question is cancelled.
  if (abort) runner.Stop();
}
