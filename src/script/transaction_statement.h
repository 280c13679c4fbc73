// The statements with which a script opens and ends a transaction of its own, per
// database type, recognised at the start of a statement text (white space and
// remarks before it aside), so that Tolvex sends no commit text while it is open.
#pragma once

#include "platform/cstring.h"
#include "script/db_type.h"

enum TransactionStatement {
  TRANSACTION_NONE,        // any other statement
  TRANSACTION_BEGIN,       // opens a transaction that a commit or rollback ends
  TRANSACTION_END,         // COMMIT, ROLLBACK (not to a savepoint), SQLite's END
  TRANSACTION_MANUAL_ON,   // every statement is in a transaction from now on (autocommit off)
  TRANSACTION_MANUAL_OFF,  // back to a commit per statement (autocommit on)
};

// Which of them `text` is, under the database type `type`.
TransactionStatement ClassifyTransactionStatement(DbType type, const CString& text);

// Whether the script's own transaction is open, from the transaction statements it
// executed in order.
class CScriptTransaction {
 public:
  // Takes note of a statement that succeeded.
  void Executed(TransactionStatement kind);
  bool IsOpen() const { return explicitOpen || manual; }

 private:
  bool explicitOpen = false;  // BEGIN ... until COMMIT or ROLLBACK
  bool manual = false;        // autocommit off until it is on again
};
