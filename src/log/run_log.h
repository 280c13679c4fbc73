#pragma once

#include "platform/stdio_file.h"
#include "script/script_statement.h"

constexpr int LOG_ERROR = 1;
constexpr int LOG_CORRECTION = 2;

// The run log: every entry opens the file, appends one time-stamped text and
// closes it again, so an abrupt end loses nothing written before.
class CRunLog {
 public:
  explicit CRunLog(CString path) : path(std::move(path)) {}
  virtual ~CRunLog() = default;

  void WriteLine(CString text);
  void WriteStatement(const CScriptStatement* statement, int kind);
  CString TimeStamp();
  void AppendToFile(CString text);

 private:
  CStdioFile file;
  CString path;
};
