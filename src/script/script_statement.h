#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "script/script_encoding.h"

// One statement of a script: where it begins, its texts, the native error codes
// its pragma line lets it fail with, and the diagnostics of its last execution.
struct CScriptStatement {
  bool complete = false;      // a statement was read and is in the record
  bool unterminated = false;  // the file ended with pending text without terminator
  int32_t line = 0;           // number of the line the statement text begins on
  CString text;               // as read; placeholders are later normalised in it
  CString execText;           // what is executed, shown and logged
  CStringList ignoreCodes;    // items of the "ignore:" directive after the statement
  // The script's settings in force when the statement ended ("--pragma delimiter:"
  // and "--pragma onerror:" lines before it).
  CString terminator = ";";
  bool abortOnError = false;
  // How `text` and `execText` are encoded: the script's encoding (the
  // diagnostics are always the code page's).
  TextEncoding encoding = TEXT_CODE_PAGE;
  // The line of the "--pragma transaction:begin" of the block the statement runs
  // in; 0 outside blocks.
  int32_t blockLine = 0;
  // The text is a command of the database's own client tool, which it names
  // ("source", ":r", "@", ".read"): never sent to the database. Empty for SQL.
  CString clientCommand;
  // The client fails the command: it lacks what it needs (a DELIMITER line
  // without its value).
  bool clientCommandIncomplete = false;
  // The rows a COPY ... FROM stdin reads from the script (PostgreSQL): the lines
  // after the statement up to the "\." line, without it, joined by LF; and the
  // number of the first of them, 0 when the statement reads none.
  CString copyData;
  int32_t copyDataLine = 0;
  int32_t sqlCode = 0;
  CString sqlState;
  CString sqlMsg;
};
