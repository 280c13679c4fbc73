// The peer of the benchmarks: the ODBC calls a script statement costs when made by
// hand (allocate, execute, execute "Commit", free), on a connection of its own.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

class PlainOdbcLoop {
 public:
  explicit PlainOdbcLoop(const std::string& dsn, const std::string& user = "", const std::string& password = "") {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    connected_ = SQL_SUCCEEDED(
        SQLConnect(dbc_, Text(dsn.c_str()), SQL_NTS, Text(user.c_str()), SQL_NTS, Text(password.c_str()), SQL_NTS));
  }
  ~PlainOdbcLoop() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  PlainOdbcLoop(const PlainOdbcLoop&) = delete;
  PlainOdbcLoop& operator=(const PlainOdbcLoop&) = delete;

  bool IsConnected() const { return connected_; }

  // True when the statement succeeded.
  bool Execute(const char* statement) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt) == SQL_ERROR) return false;
    const bool ok = SQLExecDirect(stmt, Text(statement), SQL_NTS) == SQL_SUCCESS;
    SQLExecDirect(stmt, Text("Commit"), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
  }

 private:
  static SQLCHAR* Text(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};
