#pragma once

#include <cstdint>

#include "run/script_execution.h"
#include "log/run_log.h"
#include "script/script_statement.h"
#include "ui/dialog_layout.h"
#include "ui/message_map.h"
#include "ui/select_all_edit.h"
#include "platform/platform.h"
#include "res/resource.h"

// The modal dialog of a failed statement (template 102), shown on the worker thread:
// the statement with its diagnostics, and corrections the user may execute over the
// run's connection before going on ("Weiter", 1) or aborting ("Abbrechen", 2).
class CErrorDlg : public CModalDialog {
 public:
  CErrorDlg(CScriptExecution* execution, CString dbType, CString scriptFile, const CScriptStatement* statement,
            CRunLog* log, platform::Language language = platform::Language::German);
  ~CErrorDlg() override = default;

  // The dialog's result when the user aborts the run ("Abbrechen").
  static constexpr intptr_t kAbort = 2;

  BEGIN_MSG_MAP(CErrorDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  COMMAND_ID_HANDLER(IDOK, OnEnd)
  COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
  COMMAND_ID_HANDLER(IDC_EXECUTE, OnExecute)
  END_MSG_MAP()

 private:
  intptr_t OnInitDialog(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t OnSize(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t OnEnd(unsigned notifyCode, unsigned id, WindowHandle control, bool& handled);
  intptr_t OnExecute(unsigned notifyCode, unsigned id, WindowHandle control, bool& handled);
  // A statement's message in the dialog's language, on one line.
  CString ShownMessage(const CString& message) const;
  // The text of the correction box (in the windows' encoding, CR LF line ends) as
  // the correction executes it: its line ends as the type's client sends a
  // script's; false, with the reason in its message, when that would change a letter.
  bool CorrectionText(const CString& shown, CScriptStatement& correction) const;

  CScriptExecution* execution;
  CSelectAllEdit statementEdit;
  CSelectAllEdit correctionEdit;
  CDialogLayout layout;
  WindowHandle correctionCode = nullptr;
  WindowHandle correctionState = nullptr;
  WindowHandle correctionMessage = nullptr;
  CRunLog* log;
  CString dbType;
  CString scriptFile;
  const CScriptStatement* statement;
  platform::Language language;
};
