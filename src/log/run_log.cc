#include "log/run_log.h"

#include "platform/platform.h"
#include "res/resource.h"
#include "script/script_encoding.h"

void CRunLog::WriteLine(CString text, TextEncoding textEncoding) {
  AppendToFile(TimeStamp() + text + "\n", textEncoding);
  if (listener != nullptr) listener->OnLine(text, textEncoding);
}

void CRunLog::WriteStatement(const CScriptStatement* statement, int kind) {
  // A UTF-8 statement's entry is UTF-8 text as a whole; the diagnostics are the code page's.
  const TextEncoding textEncoding = statement->encoding;
  const CString sqlState = textEncoding == TEXT_UTF8 ? platform::AnsiToUtf8(statement->sqlState) : statement->sqlState;
  const CString sqlMsg = textEncoding == TEXT_UTF8 ? platform::AnsiToUtf8(statement->sqlMsg) : statement->sqlMsg;
  CString head;
  switch (kind) {
    case LOG_ERROR:
      head = platform::FormatResourceString(IDS_LOG_ERROR_HEAD, FormatString("%d", static_cast<int>(statement->line)));
      break;
    case LOG_CORRECTION:
      head = platform::LoadResourceString(IDS_LOG_CORRECTION_HEAD);
      break;
    default:
      return;  // no other kind of entry
  }
  const CString codes =
      platform::FormatResourceInserts(IDS_LOG_CODES, {FormatString("%ld", static_cast<long>(statement->sqlCode)), sqlState});
  AppendToFile(TimeStamp() + head + "\n" + platform::FormatResourceString(IDS_LOG_STATEMENT, statement->execText) +
                   "\n" + codes + "\n" + platform::FormatResourceString(IDS_LOG_MESSAGE, sqlMsg) + "\n",
               textEncoding);
  if (listener != nullptr) listener->OnStatement(*statement, kind);
}

CString CRunLog::TimeStamp() { return TimeStamp(env->LocalTime(env->CurrentTime())); }

CString CRunLog::TimeStamp(const std::tm& local) {
  return FormatString("%02d.%02d.%04d %02d:%02d:%02d ", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                      local.tm_hour, local.tm_min, local.tm_sec);
}

bool CRunLog::OpenForEntry() {
  const unsigned flags = CStdioFile::modeWrite | CStdioFile::shareDenyWrite | CStdioFile::modeCreate |
                         CStdioFile::modeNoTruncate | CStdioFile::typeText;
  // Windows shuts a second writer out while one writes its entry (each open
  // denies writes to others); that lasts a moment, so the entry waits for it,
  // though never for good.
  for (unsigned waited = 0;; waited += kShutOutStepMilliseconds) {
    if (file.Open(path, flags)) return true;
    if (!env->LastOpenWasShutOut() || waited >= kShutOutWaitMilliseconds) return false;
    env->SleepMilliseconds(kShutOutStepMilliseconds);
  }
}

TextEncoding CRunLog::ExistingLogEncoding() {
  // A second, read-only open: a log that may be appended to but not read is
  // appended to all the same, in the code page every log had before UTF-8 ones.
  CStdioFile head(env);
  const bool utf8 = head.Open(path, CStdioFile::modeRead | CStdioFile::typeBinary) && head.StartsWith(kUtf8Bom);
  return utf8 ? TEXT_UTF8 : TEXT_CODE_PAGE;
}

void CRunLog::AppendToFile(CString text, TextEncoding textEncoding) {
  // A log that cannot be opened (no path, no directory, no permission, another
  // writer beyond the wait) loses the entry; the run goes on as if it had been written.
  if (!OpenForEntry()) return;
  file.SeekToEnd();
  const bool empty = file.GetPosition() == 0;
  if (!encodingKnown) {
    encodingKnown = true;
    encoding = empty ? newLogEncoding : ExistingLogEncoding();
  }
  // Also when the log was removed meanwhile: a UTF-8 log never lacks its mark.
  if (empty && encoding == TEXT_UTF8) file.WriteString(kUtf8Bom);
  if (textEncoding != encoding)
    text = encoding == TEXT_UTF8 ? platform::AnsiToUtf8(text) : platform::Utf8ToAnsi(text);
  file.WriteString(text);
  file.Close();
}
