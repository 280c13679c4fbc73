// Sees the calls that the code under test makes into the driver manager for
// handles, in order, while a recorder exists. The test executable is linked with
// -Wl,--wrap for SQLAllocHandle, SQLFreeHandle and SQLDisconnect, so every call
// still reaches the real driver manager.
#pragma once

#include <string>
#include <vector>

#include "db/odbc.h"

struct RecordedCall {
  std::string function;   // "SQLAllocHandle", "SQLFreeHandle" or "SQLDisconnect"
  SQLSMALLINT type = 0;    // handle type; SQL_HANDLE_DBC for SQLDisconnect
  SQLHANDLE handle = nullptr;  // the handle allocated, freed or disconnected
  SQLRETURN rc = SQL_SUCCESS;
};

class OdbcCallRecorder {
 public:
  OdbcCallRecorder();
  ~OdbcCallRecorder();
  OdbcCallRecorder(const OdbcCallRecorder&) = delete;
  OdbcCallRecorder& operator=(const OdbcCallRecorder&) = delete;

  const std::vector<RecordedCall>& Calls() const { return calls_; }
  void Add(RecordedCall call) { calls_.push_back(std::move(call)); }

 private:
  std::vector<RecordedCall> calls_;
};
