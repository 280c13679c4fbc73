#include "db/db_connection.h"

#include <utility>
#include <cstring>
#include <initializer_list>
#include <string>

#include "db/connection_string.h"
#include "db/executable_comment.h"
#include "db/odbc_api.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "script/transaction_statement.h"

namespace {

// Every value goes to the database as a bound parameter, never inside the text:
// program names are paths full of backslashes, which MySQL would read as escapes
// inside a quoted literal. The action code is bound as its decimal text, the
// character value the quoted literal '4' stood for.
constexpr const char kUpdateStatusText[] =
    "UPDATE %sZPH000CHK SET CHKSTA = ?,     CHKDAT = %s,     CHKERF = ?,     CHKCHK = ? WHERE CHKPRG = ?";
constexpr const char kInsertStatusText[] =
    "INSERT INTO %sZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES   (?, 1, ?, ?)";
constexpr const char kInsertLogText[] = "INSERT INTO %sZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (?, ?, ?)";
constexpr const char kMissingChecksum[] = "00000000000000000000000000000000";
constexpr int32_t kMissingStatus = 2;
constexpr unsigned kLogRetryDelayMilliseconds = 1000;

// psqlODBC's "level of rollback on errors": 2 rolls back the failed statement
// only. At 0 a failure poisons the transaction and the commit that ends it rolls
// everything back while reporting success; at 1 the driver rolls the whole
// transaction back and the statements after it run outside it. Either loses a
// block's work in silence.
constexpr char kPostgreSqlStatementRollback[] = "Protocol=7.4-2";

// The attribute every connection of `type` gets last; nullptr when none.
const char* ForcedAttribute(DbType type) { return type == DbType::POSTGRESQL ? kPostgreSqlStatementRollback : nullptr; }

SQLCHAR* SqlText(const CString& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.GetString())); }

// A value for one "?" of a prepared text, borrowed until the statement has been
// executed for the last time.
using CParameter = CDbConnection::CBoundValue;

// Why a text whose byte at `offset` is no character of `encoding` was not
// executed: converted, the byte would reach the database as another one.
CString ForeignByteText(const CString& text, TextEncoding encoding, size_t offset) {
  return platform::FormatResourceInserts(
      encoding == TEXT_UTF8 ? IDS_BYTE_NOT_UTF8 : IDS_BYTE_NOT_IN_CODE_PAGE,
      {CString(std::to_string(offset)),
       FormatString("0x%02X", static_cast<unsigned char>(text.GetAt(static_cast<int>(offset))))});
}

// Text of the installer's parameters' encoding as the wide ODBC functions take it.
std::u16string WideParameterText(const CString& text) { return platform::Utf8ToUtf16(text.str()); }

}  // namespace

// Whether a statement of `encoding` reaches the driver through the wide function:
// on Windows UTF-8 text always, and in the Unicode builds every text, converted
// here (a code-page text by the code page), so that neither the driver manager's
// conversion nor Wine's lack of one decides what arrives. Elsewhere text goes as
// its bytes, which unixODBC's drivers take unchanged.
bool CDbConnection::GoesWide(TextEncoding encoding) {
#if defined(_WIN32)
  return encoding == TEXT_UTF8 || platform::kParameterEncoding == TEXT_UTF8;
#else
  (void)encoding;
  return false;
#endif
}

// One statement handle for the length of one operation; freed on every path.
class CDbConnection::CStatement {
 public:
  explicit CStatement(SQLHDBC dbc) {
    if (!SQL_SUCCEEDED(odbc::Calls().AllocHandle(SQL_HANDLE_STMT, dbc, &handle_))) handle_ = SQL_NULL_HSTMT;
  }
  ~CStatement() {
    if (handle_ != SQL_NULL_HSTMT) odbc::Calls().FreeHandle(SQL_HANDLE_STMT, handle_);
  }
  CStatement(const CStatement&) = delete;
  CStatement& operator=(const CStatement&) = delete;

  SQLHSTMT Handle() const { return handle_; }

  SQLRETURN ExecDirect(const CString& text) { return odbc::Calls().ExecDirect(handle_, SqlText(text), SQL_NTS); }
  SQLRETURN ExecDirect(const CString& text, TextEncoding encoding) {
    if (!GoesWide(encoding)) return ExecDirect(text);
    std::u16string wide = platform::ToUtf16(text, encoding);
    return odbc::Calls().ExecDirectW(handle_, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                     static_cast<SQLINTEGER>(wide.size()));
  }

  // Prepares `text` and binds `values` to its markers in order; the first
  // result that is not a success, else that of the last call.
  SQLRETURN Prepare(const CString& text, std::initializer_list<CParameter> values) {
    SQLRETURN rc = odbc::Calls().Prepare(handle_, SqlText(text), SQL_NTS);
    SQLUSMALLINT number = 0;
    for (const CParameter& value : values) {
      if (!SQL_SUCCEEDED(rc)) break;
      SQLLEN& length = lengths_[number++];
      if (value.text != nullptr && value.parameterText && platform::kParameterEncoding == TEXT_UTF8) {
        std::u16string& wide = wideValues_[number - 1];
        wide = WideParameterText(*value.text);
        length = static_cast<SQLLEN>(wide.size() * sizeof(char16_t));
        const SQLULEN size = wide.empty() ? 1 : static_cast<SQLULEN>(wide.size());
        rc = odbc::Calls().BindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, size, 0,
                                         wide.data(), length, &length);
      } else if (value.text != nullptr) {
        length = value.text->GetLength();
        // A column size of 0 is an invalid precision to some drivers.
        const SQLULEN size = length > 0 ? static_cast<SQLULEN>(length) : 1;
        rc = odbc::Calls().BindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0,
                                         const_cast<char*>(value.text->GetString()), length, &length);
      } else {
        rc = odbc::Calls().BindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                         const_cast<int32_t*>(value.number), 0, nullptr);
      }
    }
    return rc;
  }

  SQLRETURN Execute() { return odbc::Calls().Execute(handle_); }

  SQLRETURN PrepareAndExecute(const CString& text, std::initializer_list<CParameter> values) {
    const SQLRETURN rc = Prepare(text, values);
    return SQL_SUCCEEDED(rc) ? Execute() : rc;
  }

  // The statement's current result has columns: rows to read. MariaDB's driver
  // crashes in SQLMoreResults after a statement it ran without a result set (a
  // CREATE TRIGGER), so only a statement with rows is stepped past.
  bool HasRows() {
    SQLSMALLINT columns = 0;
    return SQL_SUCCEEDED(odbc::Calls().NumResultCols(handle_, &columns)) && columns > 0;
  }
  // Steps past every result set the statement produced; SQL_ERROR when a later
  // result of the statement (a procedure's failing statement after its first
  // rows) is one, whose diagnostics are then to be read before CloseCursor.
  SQLRETURN StepPastResults() {
    SQLRETURN rc;
    do rc = odbc::Calls().MoreResults(handle_);
    while (SQL_SUCCEEDED(rc));
    return rc == SQL_ERROR ? SQL_ERROR : SQL_SUCCESS;
  }
  // Nothing of the statement may be left on the connection when the next text
  // goes over it: MariaDB's driver falls out of step with the server, or
  // crashes, when a text runs on a handle whose rows were not read.
  void CloseCursor() { odbc::Calls().FreeStmt(handle_, SQL_CLOSE); }

  // True when the driver counts no row affected by the statement just executed.
  bool AffectedNoRow() {
    SQLLEN rows = -1;
    return SQL_SUCCEEDED(odbc::Calls().RowCount(handle_, &rows)) && rows == 0;
  }

 private:
  static constexpr int kMaxParameters = 8;  // the script history's claim
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
  SQLLEN lengths_[kMaxParameters] = {};
  std::u16string wideValues_[kMaxParameters];
};

CDbConnection::~CDbConnection() {
  if (dbc != SQL_NULL_HDBC) {
    // A driver may refuse to disconnect inside a transaction.
    if (inTransaction) odbc::Calls().EndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    odbc::Calls().Disconnect(dbc);
    odbc::Calls().FreeHandle(SQL_HANDLE_DBC, dbc);
    dbc = SQL_NULL_HDBC;
  }
  if (odbcEnv != SQL_NULL_HENV) {
    odbc::Calls().FreeHandle(SQL_HANDLE_ENV, odbcEnv);
    odbcEnv = SQL_NULL_HENV;
  }
}

SQLRETURN CDbConnection::ConnectWide(const CString& source, bool isConnectionString, const CString& userName,
                                     const CString& password) {
  std::u16string wideSource = WideParameterText(source);
  std::u16string wideUser = WideParameterText(userName);
  std::u16string widePassword = WideParameterText(password);
  auto text = [](std::u16string& wide) { return reinterpret_cast<SQLWCHAR*>(wide.data()); };
  const SQLRETURN rc = isConnectionString ? odbc::Calls().DriverConnectW(dbc, nullptr, text(wideSource), SQL_NTS,
                                                                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)
                                          : odbc::Calls().ConnectW(dbc, text(wideSource), SQL_NTS, text(wideUser),
                                                                   SQL_NTS, text(widePassword), SQL_NTS);
  // The source may hold a password too.
  for (std::u16string* wide : {&wideSource, &widePassword})
    platform::WipeMemory(wide->data(), wide->size() * sizeof(char16_t));
  return rc;
}

bool CDbConnection::Connect(const CString& dbType, const CString& dataSource, const CString& userName,
                            const CString& password) {
  if (!IsSupportedType(dbType)) {
    errorText = platform::FormatResourceString(IDS_UNSUPPORTED_DB_TYPE, dbType);
    return false;
  }
  type = DbTypeOf(dbType);
  const CDbTypeRow& row = DbTypeRow(type);
  noRowCode = row.noRowCode;
  duplicateKeyCode = row.duplicateKeyCode;
  noTableCode = row.noTableCode;

  const bool withString = IsConnectionString(dataSource);
  CString unclosedKey;
  if (withString && FindUnclosedBrace(dataSource, unclosedKey)) {
    // The driver would take the credentials for part of that value and may repeat it.
    errorText = platform::FormatResourceString(IDS_CONNECTION_STRING_UNCLOSED_BRACE, unclosedKey);
    MaskPasswords(errorText, dataSource, password);
    return false;
  }
  if (withString && RefusesSettingsOf(dataSource)) return false;
  if (odbc::Calls().AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &odbcEnv) == SQL_ERROR) {
    errorText = platform::FormatResourceString(IDS_HANDLE_ALLOCATION, "SQL_HANDLE_ENV");
    return false;
  }
  // ODBC 3 behaviour makes an update without a row report SQL_NO_DATA, which the
  // status update relies on.
  odbc::Calls().SetEnvAttr(odbcEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER);
  if (odbc::Calls().AllocHandle(SQL_HANDLE_DBC, odbcEnv, &dbc) == SQL_ERROR) {
    errorText = platform::FormatResourceString(IDS_HANDLE_ALLOCATION, "SQL_HANDLE_DBC");
    return false;
  }
  // A server that does not answer must not hold the installer for good. Drivers
  // that do not know the attribute refuse it, which changes nothing; MariaDB's
  // driver ignores it for a stalled server and gives up only with CONN_TIMEOUT
  // in the data source.
  odbc::Calls().SetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds),
                               SQL_IS_UINTEGER);
  CString connectionString;
  // Holds the password: wiped once the connection is made or has failed.
  CWipeOnExit connectionStringPassword(connectionString);
  // A data source name goes as a connection string too when the type needs an
  // attribute of its own, which the driver then takes over the data source's.
  const char* forced = ForcedAttribute(type);
  const bool viaString = withString || forced != nullptr;
  // Never a copy of the installer's string: it may hold a password.
  if (withString)
    WithCredentials(dataSource, userName, password, connectionString, forced);
  else if (viaString)
    WithCredentials(DataSourceAttribute(dataSource), userName, password, connectionString, forced);
  // No window: the driver may not ask for what the string lacks.
  const SQLRETURN rc = platform::kParameterEncoding == TEXT_UTF8
                           ? ConnectWide(viaString ? connectionString : dataSource, viaString, userName, password)
                       : viaString ? odbc::Calls().DriverConnect(dbc, nullptr, SqlText(connectionString), SQL_NTS,
                                                                 nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)
                                   : odbc::Calls().Connect(dbc, SqlText(dataSource), SQL_NTS, SqlText(userName),
                                                           SQL_NTS, SqlText(password), SQL_NTS);
  // SQL_INVALID_HANDLE or SQL_NO_DATA is no open connection either.
  if (!SQL_SUCCEEDED(rc)) {
    // The data source as the messages name it: without the password a string brings.
    CString shown = dataSource;
    CWipeOnExit wipeShown(shown);
    MaskPasswords(shown, connectionString, password);
    const CString named = platform::ParameterToCodePage(shown);
    const bool diagnosed = ReadDiag(SQL_HANDLE_DBC, dbc);
    if (!diagnosed) errorText = platform::FormatResourceString(IDS_CONNECT_NO_DIAGNOSTICS, named);
    // What is logged and shown comes from here; a driver may repeat what it was given.
    MaskPasswords(lastDiag.sqlMsg, connectionString, password);
    MaskPasswords(errorText, connectionString, password);
    connectFailureText =
        diagnosed ? platform::FormatResourceInserts(IDS_CONNECT_FAILED, {named, errorText}) : errorText;
    return false;
  }
  if (type == DbType::MYSQL) ReadServerVersion();
  return true;
}

bool CDbConnection::RefusesCopy(const CString& text) {
  // Sent, a COPY from or to the client never returns: psqlODBC spins, the server
  // waits, and SQLCancel changes nothing.
  const CCopyCommand copy = ParseCopyCommand(text.str());
  if (copy.kind == COPY_NONE) return false;
  SetOwnFailure(copy.kind == COPY_REFUSED ? platform::FormatResourceString(IDS_COPY_REFUSED, CString(copy.refused))
                                          : platform::LoadResourceString(IDS_COPY_WITHOUT_DATA));
  return true;
}

bool CDbConnection::RefusesSettingsOf(const CString& connectionString) {
  CString protocol;
  if (type != DbType::POSTGRESQL || !FindAttribute(connectionString, "Protocol", protocol)) return false;
  // "7.4" alone takes the driver's default level, which is the statement's.
  const std::string& level = protocol.str();
  if (level == "7.4" || level.ends_with("-2")) return false;
  errorText = platform::FormatResourceString(IDS_POSTGRESQL_PROTOCOL_REFUSED, platform::ParameterToCodePage(protocol));
  return true;
}

void CDbConnection::ReadServerVersion() {
  char version[128] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(
          odbc::Calls().GetInfo(dbc, SQL_DBMS_VER, version, static_cast<SQLSMALLINT>(sizeof version), &length)))
    return;
  const std::string text(version, strnlen(version, sizeof version - 1));
  serverVersion = db::ServerVersionNumber(text);
  mariaDb = text.find("MariaDB") != std::string::npos;
}

bool CDbConnection::ReadDiag(SQLSMALLINT handleType, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLINTEGER nativeCode = 0;
  SQLCHAR message[512] = {};
  SQLSMALLINT messageLength = 0;
  if (!SQL_SUCCEEDED(odbc::Calls().GetDiagRec(handleType, handle, 1, state, &nativeCode, message,
                                              static_cast<SQLSMALLINT>(sizeof message), &messageLength)))
    return false;
  const char* stateText = reinterpret_cast<const char*>(state);
  const char* messageText = reinterpret_cast<const char*>(message);
  lastDiag.sqlCode = nativeCode;
  lastDiag.sqlState = CString(stateText, static_cast<int>(strnlen(stateText, sizeof state - 1)));
  // A longer message arrives cut to the buffer: 511 characters and the terminator.
  lastDiag.sqlMsg = CString(messageText, static_cast<int>(strnlen(messageText, sizeof message - 1)));
  errorText = lastDiag.sqlMsg;
  return true;
}

void CDbConnection::SetOwnFailure(CString message) {
  lastDiag = CSqlDiag{0, CString(), std::move(message)};
  errorText = lastDiag.sqlMsg;
}

bool CDbConnection::ReadErrorDiag(SQLSMALLINT handleType, SQLHANDLE handle) {
  if (ReadDiag(handleType, handle)) return true;
  SetOwnFailure(platform::LoadResourceString(IDS_NO_DIAGNOSTICS));
  return false;
}

bool CDbConnection::BeginExecution(SQLHSTMT statement) {
  lastDiag = CSqlDiag();
  if (statement != SQL_NULL_HSTMT) return true;
  ReadErrorDiag(SQL_HANDLE_DBC, dbc);
  return false;
}

bool CDbConnection::CancelExecution() {
  platform::CMonitorLock lock(executingLock);
  if (executing == SQL_NULL_HSTMT) return false;
  cancelled = true;
  return SQL_SUCCEEDED(odbc::Calls().Cancel(executing));
}

bool CDbConnection::IsSupportedType(const CString& keyword) { return DbTypeRow(DbTypeOf(keyword)).connects; }

bool CDbConnection::Execute(CString text, TextEncoding encoding) {
  const size_t nul = text.str().find('\0');
  if (nul != std::string::npos) {
    SetOwnFailure(platform::FormatResourceString(IDS_NUL_IN_STATEMENT, CString(std::to_string(nul))));
    return false;
  }
  if (type == DbType::POSTGRESQL && RefusesCopy(text)) return false;
  const size_t foreign = GoesWide(encoding) ? platform::FirstForeignByte(text, encoding) : platform::kAllCarried;
  if (foreign != platform::kAllCarried) {
    SetOwnFailure(ForeignByteText(text, encoding, foreign));
    return false;
  }
  if (serverVersion != 0) text = db::UnwrapExecutableComment(text, serverVersion, mariaDb);
  CStatement statement(dbc);
  if (!BeginExecution(statement.Handle())) return false;
  CExecuting executingText(*this, statement.Handle());
  const SQLRETURN rc = statement.ExecDirect(text, encoding);
  // Only a statement the database executed is a success (SQL_NO_DATA: a searched
  // update or delete that found no row). SQL_ERROR with native code 0, and codes a
  // plain execution never gives (an invalid handle, data or time still wanted),
  // are failures: otherwise a statement that did nothing would count as done.
  bool succeeded = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
  if (!succeeded)
    ReadErrorDiag(SQL_HANDLE_STMT, statement.Handle());
  else if (rc != SQL_SUCCESS)
    ReadDiag(SQL_HANDLE_STMT, statement.Handle());
  if (succeeded && rc != SQL_NO_DATA && statement.HasRows()) {
    if (statement.StepPastResults() == SQL_ERROR) {
      ReadErrorDiag(SQL_HANDLE_STMT, statement.Handle());
      succeeded = false;
    }
    statement.CloseCursor();
  }
  if (!succeeded) return false;
  scriptTransaction.Executed(ClassifyTransactionStatement(type, text));
  // Sent for every type; a database that rejects it outside a transaction
  // changes nothing about the statement's outcome. Inside a block or a
  // transaction the script opened itself it would end the transaction early.
  if (!inTransaction && !scriptTransaction.IsOpen()) statement.ExecDirect("Commit");
  return true;
}

void CDbConnection::GetLastDiag(int32_t& sqlCode, CString& sqlState, CString& sqlMsg) const {
  sqlCode = lastDiag.sqlCode;
  sqlState = lastDiag.sqlState;
  sqlMsg = lastDiag.sqlMsg;
}

bool CDbConnection::IsDuplicateKey(int32_t sqlCode, const CString& sqlState, const CString& sqlMsg) const {
  const CDbTypeRow& row = DbTypeRow(type);
  if (sqlCode != row.duplicateKeyCode) return false;
  if (*row.duplicateKeyState != '\0' && sqlState != row.duplicateKeyState) return false;
  return *row.duplicateKeyMessage == '\0' || sqlMsg.Find(row.duplicateKeyMessage) != -1;
}

bool CDbConnection::IsConnectionLost(const CString& sqlState) const {
  if (IsConnectionLostState(sqlState)) return true;
  if (dbc == SQL_NULL_HDBC) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQL_SUCCEEDED(odbc::Calls().GetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr)) &&
         dead == SQL_CD_TRUE;
}

int32_t CDbConnection::FailureCode() {
  lastOperationFailed = true;
  return lastDiag.sqlCode != 0 ? lastDiag.sqlCode : -1;
}

int32_t CDbConnection::Unavailable() {
  // Nothing reached the database, so there are no diagnostics to read.
  lastOperationFailed = true;
  return -1;
}

int32_t CDbConnection::ResultCode(SQLRETURN rc, CStatement& statement) {
  lastOperationFailed = false;
  if (SQL_SUCCEEDED(rc) && statement.HasRows()) {
    const bool failed = statement.StepPastResults() == SQL_ERROR;
    if (failed) ReadErrorDiag(SQL_HANDLE_STMT, statement.Handle());
    statement.CloseCursor();
    if (failed) return FailureCode();
  }
  if (rc != SQL_ERROR) return rc;
  ReadErrorDiag(SQL_HANDLE_STMT, statement.Handle());
  return FailureCode();
}

bool CDbConnection::ExecuteBound(const CString& text, std::initializer_list<CBoundValue> values,
                                 int64_t* affectedRows) {
  CStatement statement(dbc);
  if (!BeginExecution(statement.Handle())) return false;
  const SQLRETURN rc = statement.PrepareAndExecute(text, values);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    ReadErrorDiag(SQL_HANDLE_STMT, statement.Handle());
    return false;
  }
  if (affectedRows != nullptr) {
    SQLLEN rows = 0;
    *affectedRows = rc != SQL_NO_DATA && SQL_SUCCEEDED(odbc::Calls().RowCount(statement.Handle(), &rows)) ? rows : 0;
  }
  if (!inTransaction && !scriptTransaction.IsOpen()) statement.ExecDirect("Commit");
  return true;
}

bool CDbConnection::QueryBound(const CString& text, std::initializer_list<CBoundValue> values,
                               std::vector<CString>& columns, bool& found) {
  found = false;
  CStatement statement(dbc);
  if (!BeginExecution(statement.Handle())) return false;
  SQLRETURN rc = statement.PrepareAndExecute(text, values);
  if (SQL_SUCCEEDED(rc)) rc = odbc::Calls().Fetch(statement.Handle());
  if (rc == SQL_NO_DATA) return true;
  bool ok = SQL_SUCCEEDED(rc);
  for (size_t i = 0; ok && i < columns.size(); ++i) {
    char value[256] = {};
    SQLLEN length = 0;
    ok = SQL_SUCCEEDED(odbc::Calls().GetData(statement.Handle(), static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, value,
                                             sizeof value, &length));
    columns[i] =
        length == SQL_NULL_DATA ? CString() : CString(value, static_cast<int>(strnlen(value, sizeof value - 1)));
  }
  if (!ok) {
    ReadErrorDiag(SQL_HANDLE_STMT, statement.Handle());
    return false;
  }
  statement.CloseCursor();
  found = true;
  return true;
}

int32_t CDbConnection::UpdateStatus(CString recorder, CString program, CString checksum, int32_t status) {
  CStatement statement(dbc);
  if (!BeginExecution(statement.Handle())) return Unavailable();
  const CDbTypeRow& row = DbTypeRow(type);
  const CString text = FormatString(kUpdateStatusText, row.tablePrefix, row.nowExpression);
  SQLRETURN rc =
      statement.PrepareAndExecute(text, {{nullptr, &status}, {&recorder}, {&checksum}, {&program, nullptr, true}});
  // Update-else-insert rests on SQL_NO_DATA for an update without a row, which
  // ODBC 3 prescribes but not every driver reports (MariaDB Connector/ODBC
  // succeeds with a row count of 0).
  if (SQL_SUCCEEDED(rc) && statement.AffectedNoRow()) rc = SQL_NO_DATA;
  return ResultCode(rc, statement);
}

int32_t CDbConnection::InsertStatus(CString recorder, CString program, CString checksum) {
  CStatement statement(dbc);
  if (!BeginExecution(statement.Handle())) return Unavailable();
  const CString text = FormatString(kInsertStatusText, DbTypeRow(type).tablePrefix);
  return ResultCode(statement.PrepareAndExecute(text, {{&program, nullptr, true}, {&recorder}, {&checksum}}),
                    statement);
}

int32_t CDbConnection::MarkMissing(CString recorder, CString program) {
  return UpdateStatus(recorder, program, kMissingChecksum, kMissingStatus);
}

int32_t CDbConnection::InsertLog(CString logId, CString program, int32_t action) {
  CStatement statement(dbc);
  if (!BeginExecution(statement.Handle())) return Unavailable();
  const CString text = FormatString(kInsertLogText, DbTypeRow(type).tablePrefix);
  const CString actionText = FormatString("%d", action);
  const SQLRETURN prepared = statement.Prepare(text, {{&logId}, {&program, nullptr, true}, {&actionText}});
  if (!SQL_SUCCEEDED(prepared)) return ResultCode(prepared, statement);
  // A key that includes a time the database fills in collides only within the
  // same tick; a collision that persists ends after a bounded number of tries.
  for (int attempt = 1;; ++attempt) {
    const SQLRETURN rc = statement.Execute();
    if (rc != SQL_ERROR) return ResultCode(rc, statement);
    ReadErrorDiag(SQL_HANDLE_STMT, statement.Handle());
    if (!LastFailureIsDuplicateKey() || attempt == kLogInsertAttempts) return FailureCode();
    env->SleepMilliseconds(kLogRetryDelayMilliseconds);
  }
}

int32_t CDbConnection::Commit() {
  if (dbc == SQL_NULL_HDBC) return Unavailable();
  if (inTransaction) return EndTransaction(SQL_COMMIT);
  CStatement statement(dbc);
  if (!BeginExecution(statement.Handle())) return Unavailable();
  const char* commitText = DbTypeRow(type).commitText;
  lastOperationFailed = false;
  if (commitText == nullptr) return 0;
  return ResultCode(statement.ExecDirect(commitText), statement);
}

bool CDbConnection::BeginTransaction() {
  // DB2 for i tables without journaling cannot take part in a transaction, and
  // the types that do not gather keep the commit behaviour installers know.
  if (!DbTypeRow(type).commitsByTransaction) return false;
  return SwitchAutocommitOff();
}

bool CDbConnection::BeginBlock() {
  if (!SwitchAutocommitOff()) return false;
  blockOpen = true;
  return true;
}

bool CDbConnection::SwitchAutocommitOff() {
  if (dbc == SQL_NULL_HDBC) return false;
  const SQLRETURN rc = odbc::Calls().SetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
  if (rc == SQL_ERROR) {
    ReadErrorDiag(SQL_HANDLE_DBC, dbc);
    FailureCode();
    return false;
  }
  lastOperationFailed = false;
  inTransaction = true;
  return true;
}

int32_t CDbConnection::Rollback() {
  lastOperationFailed = false;
  return inTransaction ? EndTransaction(SQL_ROLLBACK) : 0;
}

bool CDbConnection::TransactionEndedByDatabase() {
  if (!inTransaction) return false;
  // Neither the driver's autocommit attribute nor any query tells; a begin
  // does: SQLite refuses one inside a transaction and takes one outside.
  CStatement probe(dbc);
  if (probe.Handle() == SQL_NULL_HSTMT || !SQL_SUCCEEDED(probe.ExecDirect("BEGIN"))) return false;
  // The transaction the probe began holds nothing.
  odbc::Calls().EndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
  inTransaction = false;
  return true;
}

int32_t CDbConnection::EndTransaction(SQLSMALLINT completion) {
  lastOperationFailed = false;
  const SQLRETURN rc = odbc::Calls().EndTran(SQL_HANDLE_DBC, dbc, completion);
  if (rc != SQL_ERROR) {
    inTransaction = false;
    // After a block the script's statements commit one by one again.
    if (blockOpen)
      odbc::Calls().SetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                   SQL_IS_UINTEGER);
    blockOpen = false;
    return rc;
  }
  // A commit that failed leaves the transaction open for the rollback.
  ReadErrorDiag(SQL_HANDLE_DBC, dbc);
  return FailureCode();
}
