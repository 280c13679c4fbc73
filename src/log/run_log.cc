#include "log/run_log.h"

#include "platform/platform.h"
#include "res/resource.h"

void CRunLog::WriteLine(CString text) {
  AppendToFile(TimeStamp() + text + "\n");
  if (listener != nullptr) listener->OnLine(text);
}

void CRunLog::WriteStatement(const CScriptStatement* statement, int kind) {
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
  const CString codes = platform::FormatResourceInserts(
      IDS_LOG_CODES, {FormatString("%ld", static_cast<long>(statement->sqlCode)), statement->sqlState});
  AppendToFile(TimeStamp() + head + "\n" + platform::FormatResourceString(IDS_LOG_STATEMENT, statement->execText) +
               "\n" + codes + "\n" + platform::FormatResourceString(IDS_LOG_MESSAGE, statement->sqlMsg) + "\n");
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

void CRunLog::AppendToFile(CString text) {
  // A log that cannot be opened (no path, no directory, no permission, another
  // writer beyond the wait) loses the entry; the run goes on as if it had been written.
  if (!OpenForEntry()) return;
  file.SeekToEnd();
  file.WriteString(text);
  file.Close();
}
