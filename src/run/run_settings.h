// The ten settings of one script run, in the order the installer pushes them:
// popped once by the entry point, handed to the progress dialog and the runner,
// and kept by the runner.
#pragma once

#include <optional>

#include "platform/cstring.h"
#include "platform/platform.h"
#include "script/script_encoding.h"

struct CRunSettings {
  CString dbType;      // upper-cased keyword (DB400, ORACLE, MSSQL, SQLSERVER, MYSQL, SQLITE)
  CString dataSource;  // ODBC data source name, or a connection string
  CString userName;
  CString password;
  CString nameList;  // names separated by ";" for %SCHEMA% and %USER%; may be empty
  bool schemaOnly = false;
  CString scriptFile;
  CString logFile;
  bool ignoreDuplicates = false;
  bool unattended = false;
  // The installer's language ($LANGUAGE): the dialogs' and the details list's.
  platform::Language language = platform::Language::German;
  // The script's encoding where the entry point has read it already (for the
  // log's); the runner reads it otherwise. Found once: each reading is a pass over
  // the whole script.
  std::optional<CScriptEncoding> scriptEncoding;

  // The data source (a connection string may hold a password) and the password
  // are needed only to connect: each owner of the settings wipes them once the
  // connection is made or has failed, and a moved-from copy too, whose short
  // texts keep their bytes in place.
  void WipeCredentials() {
    dataSource.Wipe();
    password.Wipe();
  }
};
