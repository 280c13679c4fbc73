// ODBC connection strings, which the installer may give in place of a data source
// name ("DRIVER={MariaDB ODBC 3.1 Driver};SERVER=localhost;DATABASE=webapp").
#pragma once

#include "base/cstring.h"

// A data source name never holds "=", a connection string always does.
bool IsConnectionString(const CString& dataSource);

// `text` with "UID=" `userName` and "PWD=" `password` added, each only when it is
// not empty and `text` has no such key of its own (keys compare without regard to
// case); a value that needs it is put in braces.
CString WithCredentials(const CString& text, const CString& userName, const CString& password);

// `message` with every password of `connectionString` (its PWD values, as they
// stand and as the driver reads them) replaced by "***", for drivers that echo
// the string in their diagnostics.
CString MaskPasswords(const CString& message, const CString& connectionString);
