// ODBC connection strings, which the installer may give in place of a data source
// name ("DRIVER={MariaDB ODBC 3.1 Driver};SERVER=localhost;DATABASE=webapp").
//
// A connection string may hold a password, so neither function leaves a copy of
// one behind: each builds its text in a buffer sized once, and every buffer that
// held a password is wiped before it is let go.
#pragma once

#include "platform/cstring.h"

// A data source name never holds "=", a connection string always does.
bool IsConnectionString(const CString& dataSource);

// `out` becomes `text` with "UID=" `userName` and "PWD=" `password` added, each
// only when it is not empty and `text` has no such key of its own (keys compare
// without regard to case); a value that needs it is put in braces. `last`, when
// given, is an attribute ("KEY=VALUE") added at the very end, where it overrides
// one of the same key before it. The caller wipes `out` once it has connected.
void WithCredentials(const CString& text, const CString& userName, const CString& password, CString& out,
                     const char* last = nullptr);

// A data source name as a connection string: "DSN=" and the name, in braces
// when it needs them.
CString DataSourceAttribute(const CString& name);

// The value of the last attribute `key` (any case) as the driver reads it; false
// when the string has none. Not for passwords: `value` is not wiped.
bool FindAttribute(const CString& connectionString, const char* key, CString& value);

// The key of the first value that opens a brace and never closes it, which
// would take the rest of the string, credentials included, as its value; false
// when every brace closes.
bool FindUnclosedBrace(const CString& connectionString, CString& key);

// Replaces in `message` every form of a password by "***": `password`, and each
// PWD or PASSWORD value of `connectionString` (empty for a data source name) as
// it stands and as the driver reads it, for drivers that repeat what they were
// given. One pass over the message, never over a mask again: only a password
// shorter than the mask makes the message longer, at most three times as long.
void MaskPasswords(CString& message, const CString& connectionString, const CString& password);

// The data source as a log line may name it: a data source name as it stands, a
// connection string with every form of a password masked (see MaskPasswords).
CString ShownDataSource(const CString& dataSource, const CString& password);
