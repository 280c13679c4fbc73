// Runs a test's function on the worker's thread just before each statement text
// reaches the driver (SQLExecDirect through odbc::Calls()), for tests that act at a
// given statement of a run: a successful statement sends the dialog no message to
// wait in. The commit text sent after each success is not shown. Install it before
// the run and let it go after, while no other thread makes ODBC calls.
#pragma once

#include <functional>
#include <string>

#include "db/odbc_api.h"

namespace tolvex_test {

class ExecHook {
 public:
  // `beforeExecute` gets the text and how many texts came before it (0 for the first).
  explicit ExecHook(std::function<void(const std::string& text, int index)> beforeExecute);
  ~ExecHook();
  ExecHook(const ExecHook&) = delete;
  ExecHook& operator=(const ExecHook&) = delete;

 private:
  static SQLRETURN SQL_API ExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length);

  std::function<void(const std::string&, int)> beforeExecute_;
  decltype(odbc::Api::ExecDirect) forward_;
  int executed_ = 0;
};

}  // namespace tolvex_test
