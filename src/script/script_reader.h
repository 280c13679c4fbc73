#pragma once

#include <cstdint>

#include "base/stdio_file.h"
#include "platform/env.h"
#include "script/script_statement.h"

// Cuts an SQL script file into numbered statements (comment lines, apostrophe
// literals across lines, the ";" terminator, the "--pragma ignore:" line).
class CScriptReader {
 public:
  // Reads through `env`.
  explicit CScriptReader(platform::Env* env = platform::Env::Default()) : file(env) {}
  virtual ~CScriptReader() = default;

  // Opens read-only, binary, deny-write; an existing file only.
  bool Open(const CString& fileName);
  // Reads the next statement into the reader's record and points `statement`
  // at it. Always true; the record's `complete` and `unterminated` tell the outcome.
  bool NextStatement(CScriptStatement** statement);
  // The script could not be read on (a read or positioning error, not its end):
  // the record then holds no statement, and the system's text says why.
  bool ReadFailed() const { return file.ReadFailed(); }
  CString ReadErrorText() const { return file.SystemErrorText(); }

 private:
  // The first part of NextStatement: the lines up to the terminator.
  void ReadStatement();
  // The second part: the "--pragma ignore:" line directly after a statement.
  void ReadPragma();

  CStdioFile file;
  CString fileName;
  int32_t lineCounter = 0;
  CScriptStatement current;
};
