#include "odbc_call_recorder.h"

namespace {
OdbcCallRecorder* active = nullptr;
}  // namespace

OdbcCallRecorder::OdbcCallRecorder() { active = this; }
OdbcCallRecorder::~OdbcCallRecorder() { active = nullptr; }

extern "C" {
SQLRETURN SQL_API __real_SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN SQL_API __real_SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN SQL_API __real_SQLDisconnect(SQLHDBC dbc);

SQLRETURN SQL_API __wrap_SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  const SQLRETURN rc = __real_SQLAllocHandle(type, input, output);
  if (active != nullptr) active->Add({"SQLAllocHandle", type, SQL_SUCCEEDED(rc) ? *output : nullptr, rc});
  return rc;
}

SQLRETURN SQL_API __wrap_SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  const SQLRETURN rc = __real_SQLFreeHandle(type, handle);
  if (active != nullptr) active->Add({"SQLFreeHandle", type, handle, rc});
  return rc;
}

SQLRETURN SQL_API __wrap_SQLDisconnect(SQLHDBC dbc) {
  const SQLRETURN rc = __real_SQLDisconnect(dbc);
  if (active != nullptr) active->Add({"SQLDisconnect", SQL_HANDLE_DBC, dbc, rc});
  return rc;
}
}  // extern "C"
