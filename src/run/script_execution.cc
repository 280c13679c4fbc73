#include "run/script_execution.h"

#include "script/executable_comment.h"

void CScriptExecution::Connected() {
  type = connection.Type();
  const std::string& version = connection.ServerVersionText();
  serverVersion = ServerVersionNumber(version);
  mariaDb = version.find("MariaDB") != std::string::npos;
}

bool CScriptExecution::Execute(CScriptStatement& statement) {
  const CString& text = statement.execText;
  CString unwrapped;
  const CString* sent = &text;
  if (serverVersion != 0) {
    unwrapped = UnwrapExecutableComment(text, serverVersion, mariaDb);
    sent = &unwrapped;
  }
  CScriptTransaction after = scriptTransaction;
  after.Executed(ClassifyTransactionStatement(type, *sent));
  // Inside a transaction the script opened itself a commit would end the
  // transaction early (the connection sends none inside a block).
  const CDbStatus status = connection.Execute(*sent, statement.encoding, !after.IsOpen());
  if (status.Ok()) {
    scriptTransaction = after;
    return true;
  }
  statement.sqlCode = status.Diag().sqlCode;
  statement.sqlState = status.Diag().sqlState;
  statement.sqlMsg = status.Diag().sqlMsg;
  return false;
}
