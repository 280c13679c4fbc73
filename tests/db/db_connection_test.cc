// CDbConnection against the real driver manager: the scripted driver for what no
// server here produces, SQLite for the embedded database. The scripted driver's
// journal shows what reached the driver; the call recorder what our code asked of
// the driver manager.
#include "db/db_connection.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "odbc_call_recorder.h"
#include "odbc_test_env.h"
#include "platform/env.h"
#include "recorded_sleeps.h"

using tolvex_test::JournalEntry;
using tolvex_test::OdbcSession;
using tolvex_test::OdbcTestEnv;
using tolvex_test::RecordedSleeps;
using tolvex_test::Row;
using tolvex_test::ScriptedDsn;
using tolvex_test::ScriptedRules;

namespace {

using namespace std::string_literals;

struct CDiag {
  int32_t code = 0;
  std::string state;
  std::string message;
};

CDiag LastDiag(const CDbConnection& db) {
  int32_t code = 0;
  CString state;
  CString message;
  db.GetLastDiag(code, state, message);
  return {code, state.str(), message.str()};
}

void ExpectDiag(const CDbConnection& db, int32_t code, const std::string& state, const std::string& message) {
  const CDiag diag = LastDiag(db);
  EXPECT_EQ(diag.code, code);
  EXPECT_EQ(diag.state, state);
  EXPECT_EQ(diag.message, message);
}

const JournalEntry kAllocStmt = {"SQLAllocHandle", "STMT"};
// The message of a failure that the driver did not describe.
constexpr char kNoDiagnostics[] = "Der Treiber hat keine Diagnose geliefert";
const JournalEntry kFreeStmt = {"SQLFreeHandle", "STMT"};
const JournalEntry kCommit = {"SQLExecDirect", "Commit"};
// What follows every execution that may have produced rows: the step past its
// last result set and the closing of its cursor.
const JournalEntry kMoreResults = {"SQLMoreResults"};
const JournalEntry kCloseCursor = {"SQLFreeStmt", "CLOSE"};

// A connection to a new data source of the scripted driver.
class ScriptedTest : public ::testing::Test {
 protected:
  // Connects `db_` as `dbType`; the journal then starts after the connect.
  void Connect(const char* dbType, const ScriptedRules& rules = ScriptedRules()) {
    dsn_ = OdbcTestEnv::Get().AddScriptedDsn(rules);
    ASSERT_TRUE(db_.Connect(dbType, dsn_.name.c_str(), "tester", "secret")) << db_.GetErrorText().GetString();
    dsn_.ClearJournal();
  }

  // Leaves a known failure in the connection's diagnostics: the statement
  // "PRIME" is answered with native code 77.
  static ScriptedRules Primed() { return ScriptedRules().OnExact("PRIME", SQL_ERROR, 77, "HY000", "primed"); }
  void Prime() {
    ASSERT_FALSE(db_.Execute("PRIME"));
    dsn_.ClearJournal();
  }

  CDbConnection db_;
  ScriptedDsn dsn_;
};

// ---- Connect ----------------------------------------------------------------------

// The duplicate-key code of each type, as the manual tells installer authors.
struct TypeCodes {
  const char* keyword;
  int32_t duplicateKey;
};

const TypeCodes kTypeCodes[] = {
    {"DB400", -803}, {"ORACLE", 1}, {"SQLSERVER", 2627}, {"MSSQL", 2627}, {"MYSQL", 1062}, {"SQLITE", 19},
};
void PrintTo(const TypeCodes& c, std::ostream* out) { *out << c.keyword; }

class TypeCodeTest : public ::testing::TestWithParam<TypeCodes> {};

// What the other codes mean is checked where they are used: a status update
// without its row, a missing table, on the real drivers.
TEST_P(TypeCodeTest, ConnectSetsTheDocumentedDuplicateKeyCode) {
  const TypeCodes& expected = GetParam();
  const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn();
  CDbConnection db;
  ASSERT_TRUE(db.Connect(expected.keyword, dsn.name.c_str(), "", ""));
  EXPECT_EQ(db.duplicateKeyCode, expected.duplicateKey);
  EXPECT_EQ(db.GetErrorText(), "");
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, TypeCodeTest, ::testing::ValuesIn(kTypeCodes),
                         [](const auto& info) { return std::string(info.param.keyword); });

TEST(ConnectTest, UnsupportedKeywordAllocatesNothingAndNamesTheKeyword) {
  const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn();
  for (const char* keyword : {"mysql", "", "INFORMIX", "MYSQL "}) {
    CDbConnection db;
    {
      OdbcCallRecorder recorder;
      EXPECT_FALSE(db.Connect(keyword, dsn.name.c_str(), "u", "p"));
      EXPECT_TRUE(recorder.Calls().empty()) << keyword;
    }
    EXPECT_EQ(db.GetErrorText(), CString("Unsupported database type: ") + keyword);
    ExpectDiag(db, 0, "", "");
    // Without a connection handle nothing can be executed or committed.
    EXPECT_FALSE(db.Execute("SELECT 1"));
    EXPECT_EQ(db.UpdateStatus("BREMKOL", "p", "c", 1), -1);
    EXPECT_EQ(db.InsertLog("00000", "p", 4), -1);
    EXPECT_EQ(db.Commit(), -1);
  }
  EXPECT_TRUE(dsn.Journal().empty());
}

// The order in which a failed connection gives its handles back: disconnect,
// connection handle, environment handle, the same handles that were allocated.
void ExpectReleasedInOrder(const std::vector<RecordedCall>& calls) {
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].function, "SQLAllocHandle");
  EXPECT_EQ(calls[0].type, SQL_HANDLE_ENV);
  EXPECT_EQ(calls[1].function, "SQLAllocHandle");
  EXPECT_EQ(calls[1].type, SQL_HANDLE_DBC);
  EXPECT_EQ(calls[2].function, "SQLDisconnect");
  EXPECT_EQ(calls[2].handle, calls[1].handle);
  EXPECT_EQ(calls[3].function, "SQLFreeHandle");
  EXPECT_EQ(calls[3].type, SQL_HANDLE_DBC);
  EXPECT_EQ(calls[3].handle, calls[1].handle);
  EXPECT_EQ(calls[3].rc, SQL_SUCCESS);
  EXPECT_EQ(calls[4].function, "SQLFreeHandle");
  EXPECT_EQ(calls[4].type, SQL_HANDLE_ENV);
  EXPECT_EQ(calls[4].handle, calls[0].handle);
  EXPECT_EQ(calls[4].rc, SQL_SUCCESS);
}

TEST(ConnectTest, MissingDataSourceLeavesTheDriverManagersMessage) {
  OdbcTestEnv::Get();
  OdbcCallRecorder recorder;
  {
    CDbConnection db;
    EXPECT_FALSE(db.Connect("MYSQL", "NoSuchDataSource", "u", "Kennwort-1"));
    const std::string message = "[unixODBC][Driver Manager]Data source name not found and no default driver specified";
    ExpectDiag(db, 0, "IM002", message);
    EXPECT_EQ(db.GetErrorText(), message.c_str());
  }
  ExpectReleasedInOrder(recorder.Calls());
}

// The driver manager puts its name before a driver's message about a connect.
constexpr char kDriverManagerPrefix[] = "[unixODBC]";

TEST(ConnectTest, RefusedConnectLeavesTheDriversDiagnostics) {
  const std::string message = "ORA-01017: invalid username/password; logon denied";
  const ScriptedDsn dsn =
      OdbcTestEnv::Get().AddScriptedDsn(ScriptedRules().OnConnect(SQL_ERROR, 1017, "28000", message));
  OdbcCallRecorder recorder;
  {
    CDbConnection db;
    EXPECT_FALSE(db.Connect("ORACLE", dsn.name.c_str(), "scott", "wrong"));
    ExpectDiag(db, 1017, "28000", kDriverManagerPrefix + message);
    EXPECT_EQ(db.GetErrorText(), (kDriverManagerPrefix + message).c_str());
  }
  ExpectReleasedInOrder(recorder.Calls());
  EXPECT_EQ(dsn.Calls("SQLConnect"), (std::vector<JournalEntry>{{"SQLConnect", dsn.name, "scott", "wrong"}}));
}

TEST(ConnectTest, SuccessWithInfoIsConnectedAndReadsNoDiagnostics) {
  const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn(
      ScriptedRules().OnConnect(SQL_SUCCESS_WITH_INFO, 5701, "01000", "Changed database context to 'ZEPHALIS'."));
  CDbConnection db;
  ASSERT_TRUE(db.Connect("MSSQL", dsn.name.c_str(), "sa", "pw"));
  EXPECT_EQ(db.GetErrorText(), "");
  ExpectDiag(db, 0, "", "");
  EXPECT_TRUE(db.Execute("SELECT 1"));
}

// Only SQL_SUCCESS and SQL_SUCCESS_WITH_INFO open a connection; a refusal without a
// diagnostic record still says what failed.
TEST(ConnectTest, EveryOtherConnectCodeIsAFailedConnection) {
  const std::string noDiagnostics = "' ist fehlgeschlagen; der Treiber hat keine Diagnose geliefert";
  struct Case {
    const char* name;
    int rc;
    const char* state;
  } cases[] = {
      {"invalid handle", SQL_INVALID_HANDLE, ""},
      {"no data", SQL_NO_DATA, ""},
      {"error without a record", SQL_ERROR, ""},
      {"need data", SQL_NEED_DATA, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn(ScriptedRules().OnConnect(c.rc, 0, c.state));
    CDbConnection db;
    EXPECT_FALSE(db.Connect("ORACLE", dsn.name.c_str(), "u", "p"));
    EXPECT_EQ(db.GetErrorText(), ("Die Verbindung zur Datenquelle '" + dsn.name + noDiagnostics).c_str());
  }
}

TEST(ConnectTest, DestructorDisconnectsAndFreesConnectionBeforeEnvironment) {
  const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn();
  {
    CDbConnection db;
    ASSERT_TRUE(db.Connect("DB400", dsn.name.c_str(), "u", "p"));
    dsn.ClearJournal();
  }
  EXPECT_EQ(dsn.Journal(),
            (std::vector<JournalEntry>{{"SQLDisconnect"}, {"SQLFreeHandle", "DBC"}, {"SQLFreeHandle", "ENV"}}));
}

TEST(ConnectTest, LongMessageIsCutAt511Characters) {
  const std::string message = std::string(590, 'm') + "0123456789";
  const ScriptedDsn dsn =
      OdbcTestEnv::Get().AddScriptedDsn(ScriptedRules().OnConnect(SQL_ERROR, 12541, "08001", message));
  CDbConnection db;
  EXPECT_FALSE(db.Connect("ORACLE", dsn.name.c_str(), "u", "p"));
  const std::string cut = (kDriverManagerPrefix + message).substr(0, 511);
  ExpectDiag(db, 12541, "08001", cut);
  EXPECT_EQ(db.GetErrorText(), cut.c_str());
}

TEST(ConnectTest, ThousandCharacterSettingsArePassedOnWithoutHarm) {
  const std::string user(1000, 'u');
  const std::string password(1000, 'p');
  const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn();
  {
    CDbConnection db;
    ASSERT_TRUE(db.Connect("ORACLE", dsn.name.c_str(), user.c_str(), password.c_str()));
  }
  EXPECT_EQ(dsn.Calls("SQLConnect"), (std::vector<JournalEntry>{{"SQLConnect", dsn.name, user, password}}));

  // A data source name that long is refused by the driver manager itself.
  OdbcCallRecorder recorder;
  {
    CDbConnection db;
    EXPECT_FALSE(db.Connect("ORACLE", std::string(1000, 'd').c_str(), user.c_str(), password.c_str()));
    ExpectDiag(db, 0, "HY090", "[unixODBC][Driver Manager]Invalid string or buffer length");
    EXPECT_EQ(db.GetErrorText(), "[unixODBC][Driver Manager]Invalid string or buffer length");
  }
  ExpectReleasedInOrder(recorder.Calls());
}

// What SQLSetConnectAttr was asked before SQLConnect, in order, on every connection.
std::vector<std::pair<SQLINTEGER, SQLULEN>> attributesBeforeConnect;
bool connectCalled = false;

TEST(ConnectTest, LoginTimeoutIsSetOnEveryConnectionBeforeConnecting) {
  const ScriptedDsn refusing =
      OdbcTestEnv::Get().AddScriptedDsn(ScriptedRules().OnConnect(SQL_ERROR, 1, "08001", "no"));
  const ScriptedDsn accepting = OdbcTestEnv::Get().AddScriptedDsn();
  for (const ScriptedDsn* dsn : {&refusing, &accepting}) {
    attributesBeforeConnect.clear();
    connectCalled = false;
    odbc::Calls().SetConnectAttr = [](SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
      if (!connectCalled) attributesBeforeConnect.emplace_back(attribute, reinterpret_cast<SQLULEN>(value));
      return odbc::DriverManager().SetConnectAttr(dbc, attribute, value, length);
    };
    odbc::Calls().Connect = [](SQLHDBC dbc, SQLCHAR* dsnName, SQLSMALLINT dsnLength, SQLCHAR* user,
                               SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
      connectCalled = true;
      return odbc::DriverManager().Connect(dbc, dsnName, dsnLength, user, userLength, password, passwordLength);
    };
    CDbConnection db;
    EXPECT_EQ(db.Connect("ORACLE", dsn->name.c_str(), "u", "p"), dsn == &accepting);
    odbc::Calls() = odbc::DriverManager();
    EXPECT_TRUE(connectCalled);
    EXPECT_EQ(attributesBeforeConnect, (std::vector<std::pair<SQLINTEGER, SQLULEN>>{{SQL_ATTR_LOGIN_TIMEOUT, 30}}));
  }
}

// ---- Execute ----------------------------------------------------------------------

struct ExecuteCase {
  const char* name;
  int rc;
  int native;
  const char* state;
  bool succeeds;
  bool diagRead;  // false: the driver gives no record, and the diagnostics are empty
};

const ExecuteCase kExecuteCases[] = {
    {"Success", SQL_SUCCESS, 0, "", true, false},
    {"OracleNoTable", SQL_ERROR, 942, "42S02", false, true},
    {"OracleUniqueKey", SQL_ERROR, 1, "23000", false, true},
    {"Db400DuplicateKey", SQL_ERROR, -803, "23505", false, true},
    {"Db400NoObject", SQL_ERROR, -204, "42704", false, true},
    {"MssqlDuplicateKey", SQL_ERROR, 2627, "23000", false, true},
    {"ErrorWithNativeCodeZero", SQL_ERROR, 0, "HY000", false, true},
    {"SuccessWithInfo", SQL_SUCCESS_WITH_INFO, 0, "01000", true, true},
    {"NoDataWithoutRecord", SQL_NO_DATA, 0, "", true, false},
    {"ErrorWithoutRecord", SQL_ERROR, 0, "", false, false},
};
void PrintTo(const ExecuteCase& c, std::ostream* out) { *out << c.name; }

class ExecuteTest : public ScriptedTest, public ::testing::WithParamInterface<ExecuteCase> {};

TEST_P(ExecuteTest, FollowsTheOutcomeTable) {
  const ExecuteCase& c = GetParam();
  const std::string text = "UPDATE ZEPHALIS.T SET A = 1";
  const std::string message = std::string("answer of ") + c.name;
  ASSERT_NO_FATAL_FAILURE(Connect("ORACLE", Primed().OnExact(text, c.rc, c.native, c.state, message)));
  ASSERT_NO_FATAL_FAILURE(Prime());

  EXPECT_EQ(db_.Execute(text.c_str()), c.succeeds);

  // A statement without rows is not stepped past: MariaDB's driver crashes in
  // SQLMoreResults after one it ran without a result set.
  std::vector<JournalEntry> expected = {kAllocStmt, {"SQLExecDirect", text}};
  if (c.succeeds) expected.push_back(kCommit);
  expected.push_back(kFreeStmt);
  EXPECT_EQ(dsn_.Journal(), expected);
  if (c.diagRead) {
    ExpectDiag(db_, c.native, c.state, message);
    EXPECT_EQ(db_.GetErrorText(), message.c_str());
  } else if (c.succeeds) {
    ExpectDiag(db_, 0, "", "");  // never the primed failure of the call before
  } else {
    ExpectDiag(db_, 0, "", kNoDiagnostics);
  }
}

INSTANTIATE_TEST_SUITE_P(ReturnCodes, ExecuteTest, ::testing::ValuesIn(kExecuteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Return codes a plain execution never gives: the statement was not executed, so
// it is a failure (with the driver's record, or the text that there is none), and
// the connection stays usable.
TEST_F(ScriptedTest, UnusualReturnCodesAreFailures) {
  ASSERT_NO_FATAL_FAILURE(Connect("MYSQL", ScriptedRules()
                                               .OnExact("NEED DATA", SQL_NEED_DATA)
                                               .OnExact("STILL EXECUTING", SQL_STILL_EXECUTING)
                                               .OnExact("INVALID", SQL_INVALID_HANDLE)));
  for (const char* text : {"NEED DATA", "STILL EXECUTING", "INVALID"}) {
    dsn_.ClearJournal();
    EXPECT_FALSE(db_.Execute(text)) << text;
    const std::vector<JournalEntry> journal = dsn_.Journal();
    ASSERT_GE(journal.size(), 2u) << text;
    EXPECT_EQ(journal[1], (JournalEntry{"SQLExecDirect", text}));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), kCommit), 0) << text;
    int32_t code = -1;
    CString state, message;
    db_.GetLastDiag(code, state, message);
    EXPECT_EQ(code, 0) << text;
    EXPECT_FALSE(message.IsEmpty()) << text;
  }
  EXPECT_TRUE(db_.Execute("SELECT 1"));
}

TEST_F(ScriptedTest, FailingCommitTextChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Connect("DB400", Primed().OnExact("Commit", SQL_ERROR, -7007, "55019", "no commit")));
  ASSERT_NO_FATAL_FAILURE(Prime());
  EXPECT_TRUE(db_.Execute("INSERT INTO T VALUES (1)"));
  EXPECT_EQ(dsn_.Journal(),
            (std::vector<JournalEntry>{kAllocStmt, {"SQLExecDirect", "INSERT INTO T VALUES (1)"}, kCommit, kFreeStmt}));
  ExpectDiag(db_, 0, "", "");
}

// Every result set a statement produced is stepped past and its cursor closed
// before the commit text goes over the same handle.
TEST_F(ScriptedTest, ResultSetsAreReadToTheEndBeforeTheCommitText) {
  ASSERT_NO_FATAL_FAILURE(Connect("MYSQL", ScriptedRules().OnResults("CALL P()", 2)));
  EXPECT_TRUE(db_.Execute("CALL P()"));
  EXPECT_EQ(dsn_.Journal(), (std::vector<JournalEntry>{kAllocStmt,
                                                       {"SQLExecDirect", "CALL P()"},
                                                       kMoreResults,
                                                       kMoreResults,
                                                       kMoreResults,
                                                       kCloseCursor,
                                                       kCommit,
                                                       kFreeStmt}));
}

// A procedure whose statement after its first rows fails is a failed statement
// with that statement's diagnostics, and nothing is committed.
TEST_F(ScriptedTest, AFailingLaterResultFailsTheStatement) {
  ASSERT_NO_FATAL_FAILURE(
      Connect("MYSQL", ScriptedRules().OnResults("CALL Q()", 1, 1146, "42S02", "Table 'ZEPHALIS.GONE' doesn't exist")));
  EXPECT_FALSE(db_.Execute("CALL Q()"));
  ExpectDiag(db_, 1146, "42S02", "Table 'ZEPHALIS.GONE' doesn't exist");
  EXPECT_EQ(dsn_.Journal(),
            (std::vector<JournalEntry>{
                kAllocStmt, {"SQLExecDirect", "CALL Q()"}, kMoreResults, kMoreResults, kCloseCursor, kFreeStmt}));
}

TEST_F(ScriptedTest, LongStatementMessageIsCutAt511Characters) {
  const std::string message = std::string(598, 'x') + "yz";
  ASSERT_NO_FATAL_FAILURE(Connect("ORACLE", ScriptedRules().OnExact("LONG", SQL_ERROR, 6550, "42000", message)));
  EXPECT_FALSE(db_.Execute("LONG"));
  ExpectDiag(db_, 6550, "42000", message.substr(0, 511));
  EXPECT_EQ(db_.GetErrorText().GetLength(), 511);
}

TEST_F(ScriptedTest, TextReachesTheDriverUnchanged) {
  std::string binary;
  for (int byte = 1; byte < 256; ++byte) binary += static_cast<char>(byte);
  const std::string texts[] = {"",    "SELECT 1;", "UPDATE T\r\nSET A = 1;\r\n", "  padded  ", std::string(100000, 'q'),
                               binary};
  ASSERT_NO_FATAL_FAILURE(Connect("MSSQL"));
  for (const std::string& text : texts) {
    dsn_.ClearJournal();
    EXPECT_TRUE(db_.Execute(CString(text)));
    const std::vector<JournalEntry> journal = dsn_.Journal();
    ASSERT_GE(journal.size(), 2u);
    EXPECT_TRUE(journal[1] == (JournalEntry{"SQLExecDirect", text})) << "text of " << text.size() << " bytes";
  }
}

TEST_F(ScriptedTest, StatementHandleRefusedExecutesNothingAndGivesTheConnectionsDiagnostics) {
  ASSERT_NO_FATAL_FAILURE(Connect(
      "ORACLE",
      Primed().OnStatementAlloc(SQL_SUCCESS, 0, "", "", 1).OnStatementAlloc(SQL_ERROR, 0, "HY001", "out of handles")));
  ASSERT_NO_FATAL_FAILURE(Prime());

  EXPECT_FALSE(db_.Execute("SELECT 1"));
  EXPECT_EQ(db_.UpdateStatus("BREMKOL", "htdocs\\a.php", "c", 1), -1);
  EXPECT_EQ(db_.InsertStatus("BREMKOL", "htdocs\\a.php", "c"), -1);
  EXPECT_EQ(db_.MarkMissing("BREMKOL", "htdocs\\a.php"), -1);
  EXPECT_EQ(db_.InsertLog("00000", "htdocs\\a.php", 4), -1);
  EXPECT_EQ(db_.Commit(), -1);

  const JournalEntry refused = {"SQLAllocHandle", "STMT", "failed"};
  EXPECT_EQ(dsn_.Journal(), std::vector<JournalEntry>(6, refused));
  ExpectDiag(db_, 0, "HY001", "out of handles");
}

// A driver manager's or driver's own text up to a NUL byte would be a different
// statement: "DELETE FROM t" for "DELETE FROM t<NUL> WHERE a = 2".
TEST_F(ScriptedTest, TextWithANulByteIsNeverExecuted) {
  ASSERT_NO_FATAL_FAILURE(Connect("ORACLE", Primed()));
  ASSERT_NO_FATAL_FAILURE(Prime());
  const std::pair<std::string, const char*> cases[] = {
      {"DELETE FROM t\0 WHERE a = 2"s, "13"}, {"\0"s, "0"}, {"SELECT 1\0\0"s, "8"}};
  for (const auto& [text, offset] : cases) {
    EXPECT_FALSE(db_.Execute(CString(text)));
    ExpectDiag(db_, 0, "",
               std::string("Die Anweisung enth\344lt ein NUL-Byte an Byte-Offset ") + offset +
                   " und wurde nicht ausgef\374hrt");
  }
  EXPECT_TRUE(dsn_.Journal().empty());
}

// The failure that the driver did not describe, in every status and log operation;
// never the diagnostics of the call before.
TEST_F(ScriptedTest, StatusOperationsWithoutDiagnosticRecordReportTheMissingDiagnostics) {
  ASSERT_NO_FATAL_FAILURE(Connect(
      "ORACLE", Primed().OnPrefix("UPDATE", SQL_ERROR).OnPrefix("INSERT", SQL_ERROR).OnExact("COMMIT", SQL_ERROR)));
  const std::function<int32_t()> operations[] = {
      [&] { return db_.UpdateStatus("BREMKOL", "p", "c", 1); }, [&] { return db_.MarkMissing("BREMKOL", "p"); },
      [&] { return db_.InsertStatus("BREMKOL", "p", "c"); }, [&] { return db_.InsertLog("00000", "p", 4); },
      [&] { return db_.Commit(); }};
  for (const auto& operation : operations) {
    ASSERT_NO_FATAL_FAILURE(Prime());
    EXPECT_EQ(operation(), -1);
    ExpectDiag(db_, 0, "", kNoDiagnostics);
  }
}

struct LostCase {
  const char* name;
  ScriptedRules rules;
  bool lost;
};

TEST(ConnectionLostTest, ClassZeroEightOrADeadConnectionMeanTheConnectionIsGone) {
  const LostCase cases[] = {
      {"communication link failure", ScriptedRules().OnExact("X", SQL_ERROR, 2013, "08S01", "lost"), true},
      {"connection does not exist", ScriptedRules().OnExact("X", SQL_ERROR, 3114, "08003", "not connected"), true},
      {"the connection reports itself dead",
       ScriptedRules().OnExact("X", SQL_ERROR, 2006, "HY000", "gone away").DeadAfterFailure(), true},
      {"an ordinary failure", ScriptedRules().OnExact("X", SQL_ERROR, 942, "42S02", "no table"), false},
      {"08 after the class", ScriptedRules().OnExact("X", SQL_ERROR, 1, "42S08", "odd"), false},
  };
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn(c.rules);
    CDbConnection db;
    ASSERT_TRUE(db.Connect("ORACLE", dsn.name.c_str(), "u", "p"));
    EXPECT_FALSE(db.Execute("X"));
    EXPECT_EQ(db.IsConnectionLost(LastDiag(db).state.c_str()), c.lost);
  }
}

// ---- Status and log texts -----------------------------------------------------------

struct StatusTexts {
  const char* keyword;
  const char* update;
  const char* insertStatus;
  const char* insertLog;
};

const StatusTexts kStatusTexts[] = {
    {"DB400",
     "UPDATE ZEPHALIS.ZPH000CHK SET CHKSTA = ?,     CHKDAT = CURRENT_TIMESTAMP,     CHKERF = ?,     CHKCHK = ? WHERE "
     "CHKPRG = ?",
     "INSERT INTO ZEPHALIS.ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES   (?, 1, ?, ?)",
     "INSERT INTO ZEPHALIS.ZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (?, ?, ?)"},
    {"ORACLE",
     "UPDATE ZEPHALIS.ZPH000CHK SET CHKSTA = ?,     CHKDAT = sysdate,     CHKERF = ?,     CHKCHK = ? WHERE CHKPRG = ?",
     "INSERT INTO ZEPHALIS.ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES   (?, 1, ?, ?)",
     "INSERT INTO ZEPHALIS.ZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (?, ?, ?)"},
    {"SQLSERVER",
     "UPDATE ZEPHALIS.ZPH000CHK SET CHKSTA = ?,     CHKDAT = CURRENT_TIMESTAMP,     CHKERF = ?,     CHKCHK = ? WHERE "
     "CHKPRG = ?",
     "INSERT INTO ZEPHALIS.ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES   (?, 1, ?, ?)",
     "INSERT INTO ZEPHALIS.ZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (?, ?, ?)"},
    {"MSSQL",
     "UPDATE ZEPHALIS.ZPH000CHK SET CHKSTA = ?,     CHKDAT = CURRENT_TIMESTAMP,     CHKERF = ?,     CHKCHK = ? WHERE "
     "CHKPRG = ?",
     "INSERT INTO ZEPHALIS.ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES   (?, 1, ?, ?)",
     "INSERT INTO ZEPHALIS.ZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (?, ?, ?)"},
    {"MYSQL",
     "UPDATE ZEPHALIS.ZPH000CHK SET CHKSTA = ?,     CHKDAT = sysdate(),     CHKERF = ?,     CHKCHK = ? WHERE "
     "CHKPRG = ?",
     "INSERT INTO ZEPHALIS.ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES   (?, 1, ?, ?)",
     "INSERT INTO ZEPHALIS.ZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (?, ?, ?)"},
    {"SQLITE",
     "UPDATE ZPH000CHK SET CHKSTA = ?,     CHKDAT = CURRENT_TIMESTAMP,     CHKERF = ?,     CHKCHK = ? WHERE CHKPRG = ?",
     "INSERT INTO ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES   (?, 1, ?, ?)",
     "INSERT INTO ZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (?, ?, ?)"},
};
void PrintTo(const StatusTexts& c, std::ostream* out) { *out << c.keyword; }

class StatusTextTest : public ScriptedTest, public ::testing::WithParamInterface<StatusTexts> {
 protected:
  // The journal of one prepared statement with `values` bound, without commit.
  static std::vector<JournalEntry> Prepared(const std::string& text, const std::vector<std::string>& values) {
    std::vector<JournalEntry> journal = {kAllocStmt, {"SQLPrepare", text}};
    for (size_t i = 1; i <= values.size(); ++i) journal.push_back({"SQLBindParameter", std::to_string(i)});
    JournalEntry execute = {"SQLExecute", text};
    execute.insert(execute.end(), values.begin(), values.end());
    journal.push_back(execute);
    return journal;
  }
};

TEST_P(StatusTextTest, ValuesAreBoundAndNoCommitFollows) {
  const StatusTexts& texts = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(texts.keyword));
  const std::string program = "htdocs\\varellion\\varellion_php\\o'neil.php";
  const std::string checksum = "0123456789abcdef0123456789abcdef";

  EXPECT_EQ(db_.UpdateStatus("BREMKOL", program.c_str(), checksum.c_str(), 1), 0);
  std::vector<JournalEntry> expected =
      Prepared(texts.update, {"1", "'BREMKOL'", "'" + checksum + "'", "'" + program + "'"});
  expected.insert(expected.end(), {{"SQLRowCount"}, kFreeStmt});
  EXPECT_EQ(dsn_.Journal(), expected);

  dsn_.ClearJournal();
  EXPECT_EQ(db_.MarkMissing("BREMKOL", program.c_str()), 0);
  expected = Prepared(texts.update, {"2", "'BREMKOL'", "'00000000000000000000000000000000'", "'" + program + "'"});
  expected.insert(expected.end(), {{"SQLRowCount"}, kFreeStmt});
  EXPECT_EQ(dsn_.Journal(), expected);

  dsn_.ClearJournal();
  EXPECT_EQ(db_.InsertStatus("BREMKOL", program.c_str(), ""), 0);
  expected = Prepared(texts.insertStatus, {"'" + program + "'", "'BREMKOL'", "''"});
  expected.push_back(kFreeStmt);
  EXPECT_EQ(dsn_.Journal(), expected);

  dsn_.ClearJournal();
  EXPECT_EQ(db_.InsertLog("00000", program.c_str(), 4), 0);
  expected = Prepared(texts.insertLog, {"'00000'", "'" + program + "'", "'4'"});
  expected.push_back(kFreeStmt);
  EXPECT_EQ(dsn_.Journal(), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, StatusTextTest, ::testing::ValuesIn(kStatusTexts),
                         [](const auto& info) { return std::string(info.param.keyword); });

struct ResultCase {
  const char* name;
  int rc;
  int native;
  const char* state;
  int32_t result;
};

const ResultCase kResultCases[] = {
    {"Success", SQL_SUCCESS, 0, "", 0},
    {"SuccessWithInfo", SQL_SUCCESS_WITH_INFO, 0, "01004", 1},
    {"NoRow", SQL_NO_DATA, 0, "", 100},
    {"DuplicateKey", SQL_ERROR, 2627, "23000", 2627},
    {"ErrorWithNativeCodeZero", SQL_ERROR, 0, "HY000", -1},
};
void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }

class ResultCodeTest : public ScriptedTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultCodeTest, EveryStatusOperationReportsTheStatementsResult) {
  const ResultCase& c = GetParam();
  // ORACLE: the duplicate-key code 1 is none of these, so no log insert repeats.
  ASSERT_NO_FATAL_FAILURE(Connect("ORACLE", ScriptedRules()
                                                .OnPrefix("UPDATE", c.rc, c.native, c.state, "update answer")
                                                .OnPrefix("INSERT", c.rc, c.native, c.state, "insert answer")));
  EXPECT_EQ(db_.UpdateStatus("BREMKOL", "p", "c", 1), c.result);
  EXPECT_EQ(db_.MarkMissing("BREMKOL", "p"), c.result);
  EXPECT_EQ(db_.InsertStatus("BREMKOL", "p", "c"), c.result);
  EXPECT_EQ(db_.InsertLog("00000", "p", 3), c.result);
  if (c.rc == SQL_ERROR) ExpectDiag(db_, c.native, c.state, "insert answer");
}

INSTANTIATE_TEST_SUITE_P(ReturnCodes, ResultCodeTest, ::testing::ValuesIn(kResultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Log insert retry --------------------------------------------------------------

struct RetryCase {
  const char* keyword;
  int native;
  const char* message;
  int collisions;  // 0: the collision persists
  int32_t result;
  int executions;
};

constexpr char kUnique[] = "unique key";
const RetryCase kRetryCases[] = {
    {"ORACLE", 1, kUnique, 2, 0, 3},
    {"DB400", -803, kUnique, 1, 0, 2},
    {"MSSQL", 2627, kUnique, 1, 0, 2},
    {"SQLITE", 19, "UNIQUE constraint failed: ZPH000LOG.LOGIDE, ZPH000LOG.LOGPRG", 1, 0, 2},
    {"MYSQL", 1062, kUnique, 1, 0, 2},
    {"ORACLE", 1, kUnique, 0, 1, CDbConnection::kLogInsertAttempts},
    // SQLite's 19 is every constraint's: only a unique key's failure is tried again.
    {"SQLITE", 19, "NOT NULL constraint failed: ZPH000LOG.LOGACT", 1, 19, 1},
};
void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.keyword; }

class LogRetryTest : public ScriptedTest, public ::testing::WithParamInterface<RetryCase> {
 protected:
  RecordedSleeps clock_;
  CDbConnection timed_{&clock_};
};

TEST_P(LogRetryTest, CollisionIsTriedAgainASecondLaterAtMostTenTimes) {
  const RetryCase& c = GetParam();
  dsn_ = OdbcTestEnv::Get().AddScriptedDsn(
      ScriptedRules().OnPrefix("INSERT INTO", SQL_ERROR, c.native, "23000", c.message, c.collisions));
  ASSERT_TRUE(timed_.Connect(c.keyword, dsn_.name.c_str(), "tester", "secret")) << timed_.GetErrorText().GetString();
  dsn_.ClearJournal();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(timed_.InsertLog("00000", "htdocs\\x.php", 4), c.result);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(dsn_.Calls("SQLPrepare").size(), 1u);
  EXPECT_EQ(dsn_.Calls("SQLExecute").size(), static_cast<size_t>(c.executions));
  // One wait of a second before every attempt after the first, and none after the last.
  EXPECT_EQ(clock_.sleeps, std::vector<unsigned>(static_cast<size_t>(c.executions - 1), 1000u));
  // The waits went to the clock, not to real time.
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

INSTANTIATE_TEST_SUITE_P(Collisions, LogRetryTest, ::testing::ValuesIn(kRetryCases), [](const auto& info) {
  return std::string(info.param.keyword) + (info.param.collisions == 0   ? "Persistent"
                                            : info.param.executions == 1 ? "NotADuplicate"
                                                                         : "Transient");
});

// ---- Commit -----------------------------------------------------------------------

class CommitTest : public ScriptedTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CommitTest, SendsCommitOnlyForOracleAndDb400) {
  const std::string keyword = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(keyword.c_str()));
  EXPECT_EQ(db_.Commit(), 0);
  std::vector<JournalEntry> expected = {kAllocStmt};
  if (keyword == "ORACLE" || keyword == "DB400") expected.push_back({"SQLExecDirect", "COMMIT"});
  expected.push_back(kFreeStmt);
  EXPECT_EQ(dsn_.Journal(), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, CommitTest,
                         ::testing::Values("DB400", "ORACLE", "SQLSERVER", "MSSQL", "MYSQL", "SQLITE"));

TEST_F(ScriptedTest, FailingCommitReportsItsNativeCode) {
  ASSERT_NO_FATAL_FAILURE(Connect(
      "ORACLE", ScriptedRules().OnExact("COMMIT", SQL_ERROR, 3114, "08003", "ORA-03114: not connected to ORACLE")));
  EXPECT_EQ(db_.Commit(), 3114);
  ExpectDiag(db_, 3114, "08003", "ORA-03114: not connected to ORACLE");
}

// ---- SQLite ------------------------------------------------------------------------

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dsn_ = OdbcTestEnv::Get().AddSqliteDsn();
    ASSERT_TRUE(db_.Connect("SQLITE", dsn_.c_str(), "", "")) << db_.GetErrorText().GetString();
  }
  std::string dsn_;
  CDbConnection db_;
};

TEST_F(SqliteTest, ExecuteReportsTheDriversCodes) {
  const char* insert = "INSERT INTO ZPH000CHK (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES ('a', 1, 'X', '')";
  EXPECT_TRUE(db_.Execute(insert));
  EXPECT_FALSE(db_.Execute(insert));
  const CDiag duplicate = LastDiag(db_);
  EXPECT_EQ(duplicate.code, db_.duplicateKeyCode);
  EXPECT_EQ(duplicate.state, "HY000");
  EXPECT_NE(duplicate.message.find("UNIQUE constraint failed"), std::string::npos) << duplicate.message;

  EXPECT_FALSE(db_.Execute("SELECT * FROM NOSUCHTABLE"));
  EXPECT_EQ(LastDiag(db_).code, db_.noTableCode);

  // No row to update: SQL_NO_DATA, which counts as success.
  EXPECT_TRUE(db_.Execute("UPDATE ZPH000CHK SET CHKSTA = 2 WHERE CHKPRG = 'none'"));
  EXPECT_TRUE(db_.Execute("UPDATE ZPH000CHK SET CHKSTA = 2 WHERE CHKPRG = 'a';\r\n"));
  EXPECT_EQ(OdbcSession(dsn_).Query("SELECT CHKSTA FROM ZPH000CHK"), (std::vector<Row>{{"2"}}));
}

TEST_F(SqliteTest, LongAndBinaryTextsArePassedOn) {
  std::string binary;
  for (int byte = 1; byte < 256; ++byte)
    if (byte != '\'') binary += static_cast<char>(byte);
  for (const std::string& value : {std::string(100000, 'L'), binary}) {
    ASSERT_TRUE(db_.Execute(CString("DELETE FROM ZPH000CHK")));
    EXPECT_TRUE(db_.Execute(
        CString("INSERT INTO ZPH000CHK (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES ('" + value + "', 1, 'X', '')")));
    const std::vector<Row> rows = OdbcSession(dsn_).Query("SELECT CHKPRG FROM ZPH000CHK");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0][0] == value) << "value of " << value.size() << " bytes";
  }
  // SQLite's driver rejects an empty text, with a message of its own.
  EXPECT_FALSE(db_.Execute(""));
  EXPECT_FALSE(LastDiag(db_).message.empty());
}

TEST_F(SqliteTest, CommitExecutesNothingAndReturnsZero) { EXPECT_EQ(db_.Commit(), 0); }

}  // namespace
