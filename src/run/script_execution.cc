#include "run/script_execution.h"

#include "res/resource.h"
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
  const TransactionStatement kind = ClassifyTransactionStatement(type, *sent);
  CScriptTransaction after = scriptTransaction;
  after.Executed(kind);
  // Inside a transaction the script opened itself, or while it has autocommit
  // off, a commit would end its transaction early (the connection sends none
  // inside a block).
  const CDbStatus status = statement.copyDataLine != 0
                               ? ExecuteCopy(statement, *sent)
                               : connection.Execute(*sent, statement.encoding, !after.CommitsItself());
  if (status.Ok() && kind == TRANSACTION_END && scriptTransaction.IsOpen() && connection.WarningState() == "25P01") {
    // The server held no transaction for the script's COMMIT or ROLLBACK to end:
    // it had ended the script's own before, and that is a loss, not a success.
    statement.sqlCode = -1;
    statement.sqlState = connection.WarningState();
    statement.sqlMsg = platform::LoadResourceString(IDS_NO_TRANSACTION_TO_END);
    return false;
  }
  if (status.Ok()) {
    const bool wasOpen = TransactionOpen();
    scriptTransaction = after;
    if (!TransactionOpen())
      transactionWork = 0;
    else if (wasOpen || kind == TRANSACTION_BEGIN)
      ++transactionWork;
    return true;
  }
  statement.sqlCode = status.Diag().sqlCode;
  statement.sqlState = status.Diag().sqlState;
  statement.sqlMsg = status.Diag().sqlMsg;
  return false;
}

CDbStatus CScriptExecution::ExecuteCopy(const CScriptStatement& statement, const CString& text) {
  const CCopyCommand copy = ParseCopyCommand(text.str());
  // A form that cannot be loaded is refused by Execute before anything is sent;
  // the reader has taken its data lines.
  if (copy.kind != COPY_LOAD) return connection.Execute(text, statement.encoding, false);
  CStringList lines;
  const std::string& data = statement.copyData.str();
  // No line at all: the "\." line came first.
  for (size_t at = 0; !data.empty();) {
    const size_t end = data.find('\n', at);
    lines.emplace_back(data.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return connection.ExecuteCopy(copy, lines, statement.line, statement.copyDataLine, TransactionOpen(),
                                statement.encoding);
}

CDbStatus CScriptExecution::BeginBlock() {
  transactionWork = 0;
  return connection.BeginTransaction();
}

bool CScriptExecution::TransactionEndedByDatabase(const CSqlDiag& failure) {
  if (!TransactionOpen() || !connection.TransactionEnded(failure, transactionWork)) return false;
  connection.DropTransaction();
  RollBackScriptTransaction();
  transactionWork = 0;
  return true;
}

bool CScriptExecution::ScriptTransactionLeftOpen() {
  return scriptTransaction.IsOpen() && connection.AskServer() != CDbConnection::ServerTransaction::kNone;
}

bool CScriptExecution::RollBackScriptTransaction() {
  if (!scriptTransaction.IsOpen()) return false;
  connection.Execute("ROLLBACK", TEXT_CODE_PAGE, false);
  scriptTransaction.Executed(TRANSACTION_MANUAL_OFF);
  return true;
}
