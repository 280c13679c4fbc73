// The ten settings of one script run, in the order the installer pushes them:
// popped once by the entry point, handed to the progress dialog and the runner,
// and kept by the runner.
#pragma once

#include "base/cstring.h"

struct CRunSettings {
  CString dbType;      // upper-cased keyword (DB400, ORACLE, MSSQL, SQLSERVER, MYSQL, SQLITE)
  CString dataSource;  // ODBC data source name
  CString userName;
  CString password;
  CString nameList;    // names separated by ";" for %SCHEMA% and %USER%; may be empty
  bool schemaOnly = false;
  CString scriptFile;
  CString logFile;
  bool ignoreDuplicates = false;
  bool unattended = false;
};
