#pragma once

#include <atomic>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "db/copy_from_stdin.h"
#include "db/odbc.h"
#include "db/sql_diag.h"
#include "platform/cstring.h"
#include "platform/env.h"
#include "platform/platform.h"
#include "script/db_type.h"
#include "script/transaction_statement.h"

// Tolvex's only way into a database: one ODBC environment and connection
// with the database type keyword and its native codes, the diagnostics of the
// last call that did not simply succeed and the text of the last failure.
class CDbConnection {
 public:
  // Attempts of a log row whose key collides, before InsertLog gives up.
  static constexpr int kLogInsertAttempts = 10;
  // Seconds a connection attempt may take, for the drivers that honour it.
  static constexpr SQLULEN kLoginTimeoutSeconds = 30;

  // Waits between the log row's attempts through `env`.
  explicit CDbConnection(platform::Env* env = platform::Env::Default()) : env(env) {}
  virtual ~CDbConnection();
  CDbConnection(const CDbConnection&) = delete;
  CDbConnection& operator=(const CDbConnection&) = delete;

  // The data source (a connection string may hold a password), the user name
  // and the password stay their caller's, who wipes them once this returns:
  // the connection keeps no copy of them.
  bool Connect(const CString& dbType, const CString& dataSource, const CString& userName, const CString& password);
  // The type Connect was given (DbType::COMMON before, or for a keyword it refused).
  DbType Type() const { return type; }
  CString GetErrorText() const { return errorText; }
  // After a failed Connect: the line that says so, naming the data source (its
  // passwords masked) before the driver's words, so that two runs' failures read
  // apart; what failed before a connection was tried (an unknown type, a broken
  // string) as GetErrorText says it.
  CString ConnectFailureText() const { return connectFailureText.IsEmpty() ? errorText : connectFailureText; }
  // `keyword` (upper case) names a database type Connect takes.
  static bool IsSupportedType(const CString& keyword);
  // Reads the handle's first diagnostic record; false (nothing changed) when there is none.
  bool ReadDiag(SQLSMALLINT handleType, SQLHANDLE handle);

  // Executes one script text and, when it succeeded outside a block and outside a
  // transaction the script opened itself, the text "Commit". A text
  // holding a NUL byte is never executed: the driver would run only the part before it.
  // Every result set of the text is read past and closed first. On MariaDB and
  // MySQL a text that is one executable comment goes as the text inside it.
  // UTF-8 text reaches the driver with every character: through the wide
  // function on Windows (the ANSI one would take it for code-page text), as its
  // bytes elsewhere (unixODBC's drivers take the ANSI functions' text as UTF-8).
  // In the Unicode builds code-page text goes through the wide function too.
  // Nothing is replaced on the way: a text with a byte that the conversion to
  // UTF-16 could not carry (not UTF-8, or not of the code page) is not executed,
  // and its message names the byte's offset and what to write instead.
  bool Execute(CString text, TextEncoding encoding = TEXT_CODE_PAGE);
  // Whether a text of `encoding` goes to the driver through the wide functions.
  static bool GoesWide(TextEncoding encoding);
  // Loads the rows of a COPY ... FROM STDIN, which through ODBC would never
  // return: `copy` as ParseCopyCommand read the statement, `lines` its data lines
  // without the "\." line, the first on line `firstDataLine` of the script, the
  // COPY on `copyLine`. The rows go as INSERTs in batches, every value a
  // parameter the server converts to its column's type, all of them or none: in
  // a transaction of their own, or under a savepoint inside a block or the
  // script's transaction. False with the diagnostics of the line that failed,
  // whose message names both lines.
  bool ExecuteCopy(const CCopyCommand& copy, const CStringList& lines, int32_t copyLine, int32_t firstDataLine,
                   TextEncoding encoding = TEXT_CODE_PAGE);
  // Cancels the text Execute is running (SQLCancel on its statement handle), from
  // any thread: ODBC allows it while another thread executes on the handle. The
  // execution then ends as a failure for which ExecutionCancelled is true. False
  // when nothing is being executed or the driver refused.
  bool CancelExecution();
  // The last Execute was cancelled by CancelExecution while it ran.
  bool ExecutionCancelled() const { return cancelled.load(); }
  void GetLastDiag(int32_t& sqlCode, CString& sqlState, CString& sqlMsg) const;
  // True when a failure with these diagnostics is a unique-key violation of the
  // type: its native code, with its SQLSTATE or message where the code says little.
  bool IsDuplicateKey(int32_t sqlCode, const CString& sqlState, const CString& sqlMsg) const;
  bool LastFailureIsDuplicateKey() const {
    return IsDuplicateKey(lastDiag.sqlCode, lastDiag.sqlState, lastDiag.sqlMsg);
  }
  // True when a failure with `sqlState` (class 08) or the connection itself
  // (SQL_ATTR_CONNECTION_DEAD) says that the connection is gone.
  bool IsConnectionLost(const CString& sqlState) const;
  // SQLSTATE class 08: the connection is gone, nothing later can succeed.
  static bool IsConnectionLostState(const CString& sqlState) { return sqlState.Left(2) == "08"; }

  // A value for one "?" of a statement of Tolvex's own, borrowed for the call: a
  // text of the code page, one of the installer's parameters' encoding
  // (`parameterText`: bound as UTF-16 where that is UTF-8, so the driver stores
  // every character), or a number.
  struct CBoundValue {
    const CString* text = nullptr;
    const int32_t* number = nullptr;
    bool parameterText = false;
  };
  // Executes a statement of Tolvex's own with `values` bound to its markers in
  // order and, as Execute does, the text "Commit" outside a block and a
  // transaction the script opened. `affectedRows` (may be null) gets the rows the
  // driver counts. False, with the diagnostics of GetLastDiag, when it failed.
  bool ExecuteBound(const CString& text, std::initializer_list<CBoundValue> values, int64_t* affectedRows = nullptr);
  // A query of Tolvex's own with `values` bound: the first row's first
  // `columns.size()` columns as texts (NULL as the empty text) in `columns`, and
  // `found` false when it gave no row. False, with the diagnostics, when it failed.
  bool QueryBound(const CString& text, std::initializer_list<CBoundValue> values, std::vector<CString>& columns,
                  bool& found);

  // Status and log tables of the checksum run; results as the database's codes.
  int32_t UpdateStatus(CString recorder, CString program, CString checksum, int32_t status);
  int32_t InsertStatus(CString recorder, CString program, CString checksum);
  int32_t MarkMissing(CString recorder, CString program);
  int32_t InsertLog(CString logId, CString program, int32_t action);
  int32_t Commit();
  // Whether the last status, log or transaction operation failed; its
  // diagnostics are then those of GetLastDiag.
  bool LastOperationFailed() const { return lastOperationFailed; }
  // Gathers the following operations into one transaction that Commit ends, on
  // the types that keep their rows by it (SQLite: a commit per row waits for the
  // disk each time). False when the type keeps today's commit behaviour or the
  // driver refused.
  bool BeginTransaction();
  // Drops the rows of the transaction begun; 0 when none is open.
  int32_t Rollback();
  // After a failed operation inside the transaction begun: whether the database
  // has ended the transaction itself. SQLite rolls the whole transaction back at
  // a full disk, an I/O error or a lack of memory, while its driver goes on taking
  // later statements as part of it (each is then committed on its own). The
  // transaction counts as ended from then on.
  bool TransactionEndedByDatabase();
  // Opens a block of the script: its statements run in one transaction that
  // Commit or Rollback ends (any type; autocommit is on again after it). False,
  // with the driver's diagnostics, when the driver refused.
  bool BeginBlock();
  bool BlockOpen() const { return blockOpen; }
  // The script opened a transaction of its own (START TRANSACTION, BEGIN, SET
  // autocommit = 0, ...) that it has not ended.
  bool ScriptTransactionOpen() const { return scriptTransaction.IsOpen(); }

  int32_t noRowCode = 0;
  int32_t duplicateKeyCode = 0;
  int32_t noTableCode = 0;

 private:
  // Connects with the wide functions: the texts are UTF-8 (the Unicode builds' parameters).
  SQLRETURN ConnectWide(const CString& source, bool isConnectionString, const CString& userName,
                        const CString& password);
  // One statement handle for the length of one operation.
  class CStatement;
  // The result code of a statement that returned `rc`, once its results are
  // closed: the code itself, or for SQL_ERROR (also of a later result) the
  // native code of its first diagnostic record (-1 when that is 0).
  int32_t ResultCode(SQLRETURN rc, CStatement& statement);
  int32_t FailureCode();
  // The result of an operation that could not reach the database: -1.
  int32_t Unavailable();
  int32_t EndTransaction(SQLSMALLINT completion);
  bool SwitchAutocommitOff();
  // Every execution starts with empty diagnostics, so that a failure is never
  // reported with an earlier call's. False, with the connection's diagnostics,
  // when the execution's statement handle could not be had.
  bool BeginExecution(SQLHSTMT statement);
  // The diagnostics of a call that returned SQL_ERROR: its first record, or when
  // the driver gave none, a failure that says so (SqlCode 0, empty SqlState).
  // False in the second case.
  bool ReadErrorDiag(SQLSMALLINT handleType, SQLHANDLE handle);
  // A COPY from or to the client that Execute is given is refused before it is
  // sent (ExecuteCopy loads the rows of one with its data); true with the reason.
  bool RefusesCopy(const CString& text);
  // A connection string that asks for a setting the type cannot run safely with
  // (PostgreSQL: a level of rollback on errors other than the statement's) is
  // refused, with the reason in errorText.
  bool RefusesSettingsOf(const CString& connectionString);
  // The MariaDB or MySQL server's version, for its executable comments.
  void ReadServerVersion();
  // A failure of Tolvex's own finding, with no diagnostics of the driver: SqlCode 0, no SqlState.
  void SetOwnFailure(CString message);

  // Marks a statement handle as the one Execute runs, for CancelExecution.
  class CExecuting;

  // ExecuteCopy's parts.
  class CCopyInsert;
  struct CCopyLoad {
    const CCopyCommand& copy;
    const CStringList& lines;
    int32_t copyLine;
    int32_t firstDataLine;
    bool wide;  // statements and values through the wide functions
    TextEncoding encoding;
  };
  bool BeginCopyScope(bool nested);
  // Commits or releases the rows when `loaded`, else rolls them back; false when
  // that failed (a failed load keeps its own diagnostics).
  bool EndCopyScope(bool nested, bool loaded);
  bool LoadCopyRows(const CCopyLoad& load);
  bool InsertCopyBatch(const CCopyLoad& load, CCopyInsert& full, const std::vector<CCopyRow>& rows, size_t firstLine,
                       size_t count);
  bool CopyStatementFailed(const CCopyInsert& insert);
  // The load failed at `lines[index]` for `reason`; always false.
  bool CopyLineFailed(const CCopyLoad& load, size_t index, const CString& reason);
  // Executes a text of Tolvex's own (a savepoint); false with its diagnostics.
  bool ExecuteOwnText(const CString& text);

  platform::Env* env;
  // The handle of the text Execute is running, or null; under executingLock, so
  // that it is never cancelled after it was freed.
  platform::CMonitor executingLock;
  SQLHSTMT executing = SQL_NULL_HSTMT;
  std::atomic<bool> cancelled{false};
  DbType type = DbType::COMMON;
  CString errorText;
  CString connectFailureText;
  CSqlDiag lastDiag;
  bool lastOperationFailed = false;
  bool inTransaction = false;
  bool blockOpen = false;  // the transaction is a block of the script
  CScriptTransaction scriptTransaction;
  long serverVersion = 0;  // MYSQL only: db::ServerVersionNumber, 0 when unknown
  bool mariaDb = false;
  SQLHENV odbcEnv = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
};

// For the length of one execution: the handle CancelExecution may cancel.
class CDbConnection::CExecuting {
 public:
  CExecuting(CDbConnection& connection, SQLHSTMT statement) : connection_(connection) {
    platform::CMonitorLock lock(connection_.executingLock);
    connection_.executing = statement;
    connection_.cancelled = false;
  }
  ~CExecuting() {
    platform::CMonitorLock lock(connection_.executingLock);
    connection_.executing = SQL_NULL_HSTMT;
  }
  CExecuting(const CExecuting&) = delete;
  CExecuting& operator=(const CExecuting&) = delete;

 private:
  CDbConnection& connection_;
};
