// The pragma line of a script: "--pragma", blanks or tabs, a directive and its
// value. The reader and tolvex-check recognise it with the one function here.
#pragma once

#include <cstdint>

#include "platform/cstring.h"

inline constexpr char kPragmaPrefix[] = "--pragma";
inline constexpr char kIgnoreDirective[] = "ignore:";
// An item of "ignore:" that names a failure by its SQLSTATE: "sqlstate:42P07".
inline constexpr char kSqlStateItemPrefix[] = "sqlstate:";
inline constexpr char kDelimiterDirective[] = "delimiter:";
inline constexpr char kOnErrorDirective[] = "onerror:";
inline constexpr char kEncodingDirective[] = "encoding:";
inline constexpr char kOnErrorAbort[] = "abort";
inline constexpr char kOnErrorContinue[] = "continue";
inline constexpr char kTransactionDirective[] = "transaction:";
inline constexpr char kTransactionBegin[] = "begin";
inline constexpr char kTransactionCommit[] = "commit";
inline constexpr char kOnceDirective[] = "once:";
// The longest ID a "--pragma once:" line may give.
inline constexpr int kOnceIdMaxLength = 100;

enum PragmaDirective {
  PRAGMA_NONE,         // the line does not begin with "--pragma" (case-sensitive)
  PRAGMA_UNKNOWN,      // "--pragma" and no directive the reader knows
  PRAGMA_IGNORE,       // "ignore:", the error codes a statement may fail with
  PRAGMA_DELIMITER,    // "delimiter:", the terminator of the statements after it
  PRAGMA_ONERROR,      // "onerror:", whether a failure ends an unattended run
  PRAGMA_ENCODING,     // "encoding:", on the first line: the script is UTF-8
  PRAGMA_TRANSACTION,  // "transaction:", the start or end of a block run in one transaction
  PRAGMA_ONCE,         // "once:", before the first statement: the ID under which the script runs once
};

struct CPragmaDirectiveName {
  PragmaDirective directive;
  const char* name;
};

// Every directive the reader knows, in the order it looks for them.
inline constexpr CPragmaDirectiveName kPragmaDirectives[] = {
    {PRAGMA_IGNORE, kIgnoreDirective},           {PRAGMA_DELIMITER, kDelimiterDirective},
    {PRAGMA_ONERROR, kOnErrorDirective},         {PRAGMA_ENCODING, kEncodingDirective},
    {PRAGMA_TRANSACTION, kTransactionDirective}, {PRAGMA_ONCE, kOnceDirective},
};

struct CPragmaLine {
  PragmaDirective directive = PRAGMA_NONE;
  // What follows the directive's name, as it stands; for PRAGMA_UNKNOWN what
  // follows "--pragma" and the blanks and tabs after it. Empty for PRAGMA_NONE.
  CString value;
};

// Which directive `line` holds: "--pragma" at its start, then any blanks and
// tabs, then the directive's name (all case-sensitive). Whether the directive
// applies where the line stands, and with that value, is the reader's to say.
CPragmaLine ParsePragmaLine(const CString& line);

// True when the "ignore:" item `item` begins with "sqlstate:" (any case); then
// `state` (when given) receives what follows, as it stands.
bool IsSqlStateItem(const CString& item, CString* state = nullptr);
// True when `state` has the form of a SQLSTATE: five ASCII letters or digits.
bool IsWellFormedSqlState(const CString& state);
// True when the "ignore:" item `item` names a failure with the native code
// `nativeCode` and the SQLSTATE `sqlState`: a code item when it is the code's
// decimal text ("%ld"), a SQLSTATE item when it names a well-formed state equal to
// `sqlState` but for the case of its letters. Nothing else matches.
bool IgnoreItemMatches(const CString& item, int32_t nativeCode, const CString& sqlState);

// True when `id` may name a script that runs once: 1 to kOnceIdMaxLength ASCII
// letters, digits, ".", "-" and "_" (it is stored, logged and compared as it stands).
bool IsOnceId(const CString& id);
