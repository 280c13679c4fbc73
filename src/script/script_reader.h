#pragma once

#include <cstdint>

#include "platform/stdio_file.h"
#include "script/script_statement.h"

// Cuts an SQL script file into numbered statements (comment lines, apostrophe
// literals across lines, the ";" terminator, the "--pragma ignore:" line).
class CScriptReader {
 public:
  CScriptReader() = default;
  // Counts `linesBefore` lines as read before the file's first one: the numbering
  // of a script past the 32-bit range, without writing one.
  explicit CScriptReader(int64_t linesBefore) : linesBefore(linesBefore) {}
  virtual ~CScriptReader() = default;

  // Opens read-only, binary, deny-write; an existing file only.
  bool Open(const CString& fileName);
  // Reads the next statement into the reader's record and points `statement`
  // at it. Always true; the record's `complete` and `unterminated` tell the outcome.
  bool NextStatement(CScriptStatement** statement);

 private:
  // The first part of NextStatement: the lines up to the terminator.
  void ReadStatement();
  // The second part: the "--pragma ignore:" line directly after a statement.
  void ReadPragma();

  CStdioFile file;
  CString fileName;
  // Lines consumed so far. 64 bits, so it cannot wrap; a statement's `line`
  // stays at the largest 32-bit number past that.
  int64_t linesBefore = 0;
  int64_t lineCounter = 0;
  CScriptStatement current;
};
