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
// without regard to case); a value that needs it is put in braces. The caller
// wipes `out` once it has connected.
void WithCredentials(const CString& text, const CString& userName, const CString& password, CString& out);

// Replaces in `message` every password of `connectionString` (its PWD values, as
// they stand and as the driver reads them) by "***", for drivers that echo the
// string in their diagnostics.
void MaskPasswords(CString& message, const CString& connectionString);
