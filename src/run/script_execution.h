#pragma once

#include <string>

#include "db/db_connection.h"
#include "platform/cstring.h"
#include "platform/platform.h"
#include "script/script_statement.h"
#include "script/transaction_statement.h"

// Executes a script's texts, and the user's corrections, over the run's
// connection: decides for each whether its work is committed after it (not
// inside a transaction block, nor inside a transaction the script opened
// itself), and follows the script's own transaction statements.
class CScriptExecution {
 public:
  explicit CScriptExecution(CDbConnection& connection) : connection(connection) {}

  // Takes what the connected database's type and server tell: the script's
  // transaction statements and the executable comments of its server.
  void Connected();
  // Executes the statement's execText; a failure's diagnostics go into its
  // sqlCode, sqlState and sqlMsg.
  bool Execute(CScriptStatement& statement);
  // The script opened a transaction of its own (START TRANSACTION, BEGIN, SET
  // autocommit = 0, ...) that it has not ended.
  bool ScriptTransactionOpen() const { return scriptTransaction.IsOpen(); }
  CDbConnection& Connection() { return connection; }

 private:
  CDbConnection& connection;
  DbType type = DbType::COMMON;
  CScriptTransaction scriptTransaction;
  long serverVersion = 0;  // MYSQL only: ServerVersionNumber, 0 when unknown
  bool mariaDb = false;
};
