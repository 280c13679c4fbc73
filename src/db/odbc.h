// The ODBC API of the driver manager (unixODBC on Linux, Windows' own on Windows).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
