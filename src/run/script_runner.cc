#include "run/script_runner.h"

#include "res/resource.h"
#include "ui/error_dlg.h"
#include "ui/progress_messages.h"

namespace {
const char kSchemaPlaceholder[] = "%SCHEMA%";
const char kUserPlaceholder[] = "%USER%";
constexpr int kErrorDialogAbort = 2;
}  // namespace

CScriptRunner::~CScriptRunner() {
  // The worker uses this object to its last line; never free it under a running thread.
  thread.Join();
}

void CScriptRunner::SplitNames(const CString& nameList, CStringList& names) {
  names.clear();
  CString rest = nameList;
  for (;;) {
    const int separator = rest.Find(';');
    if (separator < 0) {
      if (!rest.IsEmpty()) names.push_back(rest);
      return;
    }
    names.push_back(rest.Left(separator));
    rest = rest.Mid(separator + 1);
  }
}

bool CScriptRunner::Prepare(CString dbType, CString dataSource, CString userName, CString password,
                            CString nameList, bool schemaOnly, CString scriptFile, CRunLog* log,
                            bool ignoreDuplicates, bool unattended) {
  this->dbType = dbType;
  this->dataSource = dataSource;
  this->userName = userName;
  this->password = password;
  SplitNames(nameList, names);
  this->schemaOnly = schemaOnly;
  this->scriptFile = scriptFile;
  this->log = log;
  this->ignoreDuplicates = ignoreDuplicates;
  this->unattended = unattended;

  bool found;
  {
    platform::CFileSearch search;
    found = search.FindFirst(scriptFile);
  }
  if (found) {
    // A script that exists but cannot be read would otherwise end the run
    // silently with "OK".
    CStdioFile probe;
    found = probe.Open(scriptFile, CStdioFile::modeRead | CStdioFile::shareDenyWrite | CStdioFile::typeBinary);
  }
  if (!found) {
    systemErrorText = platform::LastSystemErrorText();
    log->WriteLine(systemErrorText);
    return false;
  }
  if (!connection.Connect(dbType, dataSource, userName, password)) {
    log->WriteLine(connection.GetErrorText());
    return false;
  }
  prepared = true;
  return true;
}

bool CScriptRunner::Start(WindowHandle window) {
  abortRequested = false;
  dialogWindow = window;
  // Set before the thread exists, so the dialog never sees a gap in which the
  // run has started but does not count as running yet.
  running = true;
  if (!thread.Start(&CScriptRunner::ThreadProcedure, this)) {
    running = false;
    log->WriteLine(platform::FormatResourceString(IDS_THREAD_NOT_STARTED, platform::LastSystemErrorText()));
    return false;
  }
  return true;
}

void CScriptRunner::ThreadProcedure(void* self) {
  auto* runner = static_cast<CScriptRunner*>(self);
  runner->running = true;
  try {
    runner->Run();
  } catch (...) {
    // Out of memory inside the run: it ends as aborted, so the dialog can be closed;
    // an exception leaving the thread would end the installer.
    try {
      runner->Abort();
    } catch (...) {
    }
  }
  runner->running = false;
}

bool CScriptRunner::Stop(int seconds) {
  const std::time_t deadline = platform::CurrentTime() + seconds;
  abortRequested = true;
  if (!running) return true;
  for (;;) {
    platform::SleepMilliseconds(1000);
    if (platform::CurrentTime() > deadline) return false;
    if (!running) return true;
  }
}

void CScriptRunner::WaitForEnd() { thread.Join(); }

CString CScriptRunner::GetCurrentText() const { return current != nullptr ? current->execText : CString(); }

int32_t CScriptRunner::GetCurrentLine() const { return current != nullptr ? current->line : 0; }

void CScriptRunner::Send(int code) {
  if (dialogWindow != nullptr)
    platform::SendWindowMessage(dialogWindow, PROGRESS_MESSAGE, static_cast<uintptr_t>(code), 0);
}

void CScriptRunner::Abort() {
  Send(PROGRESS_ABORTED);
  log->WriteLine("Tolvex abgebrochen!");
}

void CScriptRunner::NormalisePlaceholder(CString& text, const char* placeholder) {
  if (text.Find('%') < 0) return;  // most statements have no placeholder at all
  CString upper = text;
  upper.MakeUpper();
  const int length = static_cast<int>(std::char_traits<char>::length(placeholder));
  for (int hit = upper.Find(placeholder, 0); hit >= 0; hit = upper.Find(placeholder, hit + length)) {
    const CString spelled = text.Mid(hit, length);
    text.Replace(spelled, placeholder);
  }
}

void CScriptRunner::Run() {
  if (!prepared) return;
  if (!reader.Open(scriptFile)) {
    const CString reason = platform::LastSystemErrorText();
    openFailed = true;
    log->WriteLine(platform::FormatResourceString(IDS_SCRIPT_NOT_OPENED, scriptFile));
    log->WriteLine(reason);
    Send(PROGRESS_OPEN_FAILED);
    return;
  }
  Send(PROGRESS_STARTED);
  log->WriteLine(platform::FormatResourceString(IDS_SCRIPT_STARTED, scriptFile));
  if (abortRequested) return Abort();

  for (;;) {
    reader.NextStatement(&current);
    if (abortRequested) return Abort();
    if (!current->complete) {
      if (!current->unterminated) break;
      lostWork = true;
      log->WriteLine(platform::FormatResourceString(IDS_UNTERMINATED_TEXT, FormatString("%d", current->line)));
      continue;
    }
    NormalisePlaceholder(current->text, kSchemaPlaceholder);
    NormalisePlaceholder(current->text, kUserPlaceholder);

    if (names.empty()) {
      if (!schemaOnly) {
        current->execText = current->text;
        current->execText.Replace(kUserPlaceholder, "");
        if (!ExecuteStatement()) return;
      }
    } else {
      for (const CString& name : names) {
        if (abortRequested) return Abort();
        CString text = current->text;
        const int schemaHits = text.Replace(kSchemaPlaceholder, name);
        const int userHits = text.Replace(kUserPlaceholder, name);
        if (schemaOnly && schemaHits == 0) break;
        current->execText = text;
        if (!ExecuteStatement()) return;
        // A statement without placeholders runs once, not once per name.
        if (schemaHits == 0 && userHits == 0) break;
      }
    }
    if (abortRequested) return Abort();
  }
  Send(PROGRESS_FINISHED);
  log->WriteLine(platform::FormatResourceString(IDS_SCRIPT_FINISHED, scriptFile));
}

bool CScriptRunner::ExecuteStatement() {
  Send(PROGRESS_STATEMENT);
  bool ok = TryExecute(current);
  if (!ok) ok = IsIgnoredError(current, current->sqlCode);
  if (ok) {
    Send(PROGRESS_SUCCEEDED);
    return true;
  }
  Send(PROGRESS_FAILED);
  lostWork = true;
  if (unattended) {
    log->WriteStatement(current, LOG_ERROR);
    return true;
  }
  CErrorDlg dialog(&connection, dbType, scriptFile, current, log);
  // Logged before the dialog is shown, so the failure is on record whatever the user does.
  log->WriteStatement(current, LOG_ERROR);
  if (dialog.DoModal(dialogWindow) == kErrorDialogAbort) {
    Send(PROGRESS_ABORTED);
    log->WriteLine(platform::FormatResourceString(IDS_SCRIPT_ABORTED, scriptFile));
    return false;
  }
  return true;
}

bool CScriptRunner::TryExecute(CScriptStatement* statement) {
  statement->sqlCode = 0;
  statement->sqlState = CString();
  statement->sqlMsg = CString();
  const bool ok = connection.Execute(statement->execText);
  if (!ok) connection.GetLastDiag(statement->sqlCode, statement->sqlState, statement->sqlMsg);
  return ok;
}

bool CScriptRunner::IsIgnoredError(const CScriptStatement* statement, int32_t code) const {
  if (ignoreDuplicates && code == connection.duplicateKeyCode) return true;
  const CString text = FormatString("%ld", static_cast<long>(code));
  for (const CString& item : statement->ignoreCodes)
    if (item == text) return true;
  return false;
}
