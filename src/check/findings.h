// What tolvex-check says, each text once: its findings (FILE:LINE: error|warning|note:
// TEXT), with their inserts in printf's form.
#pragma once

namespace check_text {

inline constexpr char kUtf16Script[] =
    "UTF-16 text: the plug-in refuses the script; save it as UTF-8 (with a byte order mark) or in the ANSI code page";
inline constexpr char kCrOnlyLineEnds[] = "CR-only line ends: the plug-in reads up to the next LF as one line";
inline constexpr char kPragmaNotLowerCase[] = "'%.8s' is a comment: a pragma line begins with '%s' in lower case";
inline constexpr char kPragmaNotAfterStatement[] =
    "the '%s' pragma line is a comment here: it applies only directly after the line that ends a statement";
inline constexpr char kDelimiterWithoutTerminator[] =
    "the '%s' pragma line names no terminator, so it is a comment and statements still end with '%s'";
inline constexpr char kPragmaTakesOneOf[] = "the '%s' pragma line takes '%s' or '%s', so it is a comment";
inline constexpr char kEncodingNotFirst[] =
    "the '%s' pragma line is a comment here: only the first line declares the encoding";
inline constexpr char kEncodingUnknown[] =
    "the '%s' pragma line knows only '%s', '%s' and 'windows-%u', so it is a comment";
inline constexpr char kOnceTwice[] = "a second '%s' pragma line: the script's ID is the one of line %d";
inline constexpr char kOnceNotFirst[] =
    "the '%s' pragma line is a comment here: it must be the first pragma line, before the first statement, or the "
    "script runs on every call";
inline constexpr char kUnknownDirective[] = "unknown pragma directive '%s', so the line is a comment (known: %s)";
inline constexpr char kBlockInBlock[] =
    "a 'transaction:begin' pragma line inside the block of line %d: blocks do not nest, so the line is a comment";
inline constexpr char kCommitOutsideBlock[] = "a 'transaction:commit' pragma line outside a block is a comment";
inline constexpr char kQuestionMarkOnPostgreSql[] =
    "'?' outside literals and remarks: psqlODBC takes it for a parameter marker, so the statement fails; for the "
    "jsonb operators ?, ?| and ?& write jsonb_exists(a, b), jsonb_exists_any(a, array[...]) and "
    "jsonb_exists_all(a, array[...])";
inline constexpr char kNoTransactionInBlock[] =
    "%s refuses to run inside a transaction (SQLSTATE 25001), so in the block of line %d it fails; put it outside "
    "the block";
inline constexpr char kNativeCodeOnPostgreSql[] =
    "'%s' is a native code: psqlODBC gives every PostgreSQL error the code 1, so ignore:1 passes over any failure "
    "and other codes over none; name the SQLSTATE instead (sqlstate:42P07)";
inline constexpr char kDefinitionInBlock[] =
    "%s in the block of line %d: MYSQL and ORACLE commit at every definition, so there the block is all or nothing "
    "only for the statements after it";
inline constexpr char kBlockOpenAtEnd[] =
    "the block begun here has no 'transaction:commit' line: the plug-in commits it at the end of the script with a "
    "warning";
inline constexpr char kOwnTransactionOpenAtEnd[] =
    "the transaction opened here (%s) is still open at the end of the script: the plug-in does not commit it, and the "
    "database drops it when the connection closes";
inline constexpr char kOnceIdNotAllowed[] =
    "the ID '%s' of the '%s' pragma line is not allowed (1 to %d letters, digits, '.', '-' and '_'): the plug-in "
    "refuses the script";
inline constexpr char kTerminatorWithApostrophe[] =
    "the terminator '%s' holds an apostrophe, which always stands in a literal, so no statement ends until the next "
    "'%s' line";
inline constexpr char kOtherTypesForm[] =
    "%s's client reads this line as a %s, the plug-in as statement text unless the run's type is %s (check with --type "
    "%s)";
inline constexpr char kSeparatorAfterEnd[] =
    "a '/' line after a statement that already ended: SQL*Plus runs that statement again, the plug-in passes over the "
    "line";
inline constexpr char kNoErrorCode[] = "the pragma line lists no error code";
inline constexpr char kNotASqlState[] =
    "'%s' is not a SQLSTATE and matches no error (a SQLSTATE is five letters or digits: sqlstate:42P07)";
inline constexpr char kNotADecimalCode[] =
    "'%s' is not a decimal error code and matches no error (codes are decimal, separated by blanks: ignore:942 -204)";
inline constexpr char kBackslashApostrophe[] =
    "backslash-escaped apostrophe (\\'): the plug-in ends the literal there; double the apostrophe ('') instead";
inline constexpr char kUtf8InCodePageScript[] =
    "UTF-8 text, but the plug-in reads the script in the ANSI code page: save it with the UTF-8 byte order mark or "
    "make its first line '%s %s%s' to have it read as UTF-8";
inline constexpr char kMisspeltPlaceholder[] = "misspelt placeholder '%s%%': the plug-in replaces only %s and %s";
inline constexpr char kUnclosedPlaceholder[] = "placeholder '%s' without its closing '%%' is not replaced";
inline constexpr char kDelimiterWithoutValue[] =
    "'%s' without its value: %s's client stops here (DELIMITER must be followed by a 'delimiter' character or string), "
    "the plug-in logs a failure";
inline constexpr char kClientCommand[] =
    "'%s' is a command of %s's client, not SQL: the plug-in does not run it and logs a failure";
inline constexpr char kEmptyStatement[] = "empty statement: a lone '%s' is sent to the database as an empty text";
inline constexpr char kRoutineBodyCut[] =
    "the ';' on line %d cuts this routine body before its END: the plug-in ends a statement at every line that ends "
    "with ';'";
inline constexpr char kSeveralStatements[] =
    "'%s' inside the statement text: several statements in one text, which most drivers reject";
inline constexpr char kUnterminatedAtEnd[] =
    "text from here to the end of the file has no terminating '%s' and is not executed";
inline constexpr char kUnclosedLiteral[] = ": the %s on line %d opens a literal that never closes";
inline constexpr char kNulByte[] = "NUL byte at column %d: the plug-in refuses to execute a statement that holds one";
inline constexpr char kReadAsUtf8ByMark[] = "the plug-in reads the script as UTF-8 (its byte order mark)";
inline constexpr char kReadByPragma[] = "the plug-in reads the script %s (its first line's '%s' pragma)";
inline constexpr char kReadByCharacterSet[] = "the plug-in reads the script %s (the character set %s its line %d sets)";
inline constexpr char kReadAsUtf8ByContent[] =
    "the plug-in reads the script as UTF-8 (no byte order mark, but all of it is valid UTF-8)";
inline constexpr char kReadInCodePage[] =
    "the plug-in reads the script in the ANSI code page (no byte order mark, and not all of it is valid UTF-8); a "
    "first line '%s %s%s' makes it read as UTF-8";
inline constexpr char kForeignByte[] =
    "byte 0x%02X at column %d is no %s character: the Windows builds refuse to execute the statement, and no "
    "conversion would keep it; write such bytes as an X'...' literal (mariadb-dump or mysqldump with --hex-blob)";
inline constexpr char kCharacterSetOfClient[] =
    "the script sets its client's character set to %s: the data source must say CHARSET=%s, since "
    "the Windows builds send every letter in the data source's character set; where it says another, "
    "they refuse the statement (the server would read the letters in this one)";

// Inserts of the texts above: the other types' forms by LineForm, how a script is read.
inline constexpr const char* kFormNames[] = {"", "comment line", "DELIMITER line", "line that ends a statement",
                                             "client command"};
inline constexpr char kAsUtf8[] = "as UTF-8";
inline constexpr char kInTheCodePage[] = "in the ANSI code page";
inline constexpr char kUtf8[] = "UTF-8";
inline constexpr char kCodePage[] = "code page";

}  // namespace check_text
