// The status and log tables' statements as they reach a driver: the scripted
// driver's journal shows the texts, the bound values and what follows them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "checksum/status_tables.h"
#include "db/db_connection.h"
#include "db_status.h"
#include "odbc_test_env.h"
#include "recorded_sleeps.h"
#include "res/resource.h"
#include "texts.h"

using tolvex_test::JournalEntry;
using tolvex_test::OdbcTestEnv;
using tolvex_test::Ok;
using tolvex_test::RecordedSleeps;
using tolvex_test::ScriptedDsn;
using tolvex_test::ScriptedRules;

namespace {

const JournalEntry kAllocStmt = {"SQLAllocHandle", "STMT"};
// The message of a failure that the driver did not describe.
const std::string kNoDiagnostics = tolvex_test::Text(IDS_NO_DIAGNOSTICS);

void ExpectFailure(const CDbStatus& status, int32_t code, const std::string& state, const std::string& message) {
  EXPECT_FALSE(status.Ok());
  EXPECT_EQ(status.Diag().sqlCode, code);
  EXPECT_EQ(status.Diag().sqlState.str(), state);
  EXPECT_EQ(status.Diag().sqlMsg.str(), message);
}

// The tables over a connection to a new data source of the scripted driver.
class ScriptedTest : public ::testing::Test {
 protected:
  // Connects as `dbType`; the journal then starts after the connect.
  void Connect(const char* dbType, const ScriptedRules& rules = ScriptedRules()) {
    dsn_ = OdbcTestEnv::Get().AddScriptedDsn(rules);
    ASSERT_TRUE(Ok(db_.Connect(dbType, dsn_.name.c_str(), "tester", "secret")));
    dsn_.ClearJournal();
  }

  // The status update's outcome with `noRow`.
  CDbStatus Update(const char* program, bool& noRow) { return tables_.UpdateStatus("BREMKOL", program, "c", 1, noRow); }

  RecordedSleeps clock_;
  CDbConnection db_;
  CStatusTables tables_{db_, &clock_};
  ScriptedDsn dsn_;
};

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
  // The journal of one execution of a prepared statement with `values` bound,
  // without commit; `prepared`: the first, which prepares it on a handle of its
  // own; `rowCount`: the rows it changed are asked for.
  static std::vector<JournalEntry> Executed(const std::string& text, const std::vector<std::string>& values,
                                            bool prepared, bool rowCount) {
    std::vector<JournalEntry> journal;
    if (prepared) journal = {kAllocStmt, {"SQLPrepare", text}};
    for (size_t i = 1; i <= values.size(); ++i) journal.push_back({"SQLBindParameter", std::to_string(i)});
    JournalEntry execute = {"SQLExecute", text};
    execute.insert(execute.end(), values.begin(), values.end());
    journal.push_back(execute);
    if (rowCount) journal.push_back({"SQLRowCount"});
    journal.push_back({"SQLFreeStmt", "RESET"});
    return journal;
  }
};

// Each text is prepared once for the run: the missing file's update executes the
// status update prepared before with new values.
TEST_P(StatusTextTest, ValuesAreBoundAndNoCommitFollows) {
  const StatusTexts& texts = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(texts.keyword));
  const std::string program = "htdocs\\varellion\\varellion_php\\o'neil.php";
  const std::string checksum = "0123456789abcdef0123456789abcdef";

  bool noRow = true;
  EXPECT_TRUE(Ok(tables_.UpdateStatus("BREMKOL", program.c_str(), checksum.c_str(), 1, noRow)));
  EXPECT_FALSE(noRow);
  EXPECT_EQ(dsn_.Journal(),
            Executed(texts.update, {"1", "'BREMKOL'", "'" + checksum + "'", "'" + program + "'"}, true, true));

  dsn_.ClearJournal();
  EXPECT_TRUE(Ok(tables_.MarkMissing("BREMKOL", program.c_str())));
  EXPECT_EQ(dsn_.Journal(),
            Executed(texts.update, {"2", "'BREMKOL'", "'00000000000000000000000000000000'", "'" + program + "'"}, false,
                     true));

  dsn_.ClearJournal();
  EXPECT_TRUE(Ok(tables_.InsertStatus("BREMKOL", program.c_str(), "")));
  EXPECT_EQ(dsn_.Journal(), Executed(texts.insertStatus, {"'" + program + "'", "'BREMKOL'", "''"}, true, false));

  dsn_.ClearJournal();
  EXPECT_TRUE(Ok(tables_.InsertLog("00000", program.c_str(), 4)));
  EXPECT_EQ(dsn_.Journal(), Executed(texts.insertLog, {"'00000'", "'" + program + "'", "'4'"}, true, false));
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, StatusTextTest, ::testing::ValuesIn(kStatusTexts),
                         [](const auto& info) { return std::string(info.param.keyword); });

struct ResultCase {
  const char* name;
  int rc;
  int native;
  const char* state;
  bool noRow;  // of the status update
};

const ResultCase kResultCases[] = {
    {"Success", SQL_SUCCESS, 0, "", false},
    {"SuccessWithInfo", SQL_SUCCESS_WITH_INFO, 0, "01004", false},
    {"NoRow", SQL_NO_DATA, 0, "", true},
    {"DuplicateKey", SQL_ERROR, 2627, "23000", false},
    {"ErrorWithNativeCodeZero", SQL_ERROR, 0, "HY000", false},
};
void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }

class ResultCodeTest : public ScriptedTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultCodeTest, EveryStatusOperationReportsTheStatementsResult) {
  const ResultCase& c = GetParam();
  // ORACLE: the duplicate-key code 1 is none of these, so no log insert repeats.
  ASSERT_NO_FATAL_FAILURE(Connect("ORACLE", ScriptedRules()
                                                .OnPrefix("UPDATE", c.rc, c.native, c.state, "update answer")
                                                .OnPrefix("INSERT", c.rc, c.native, c.state, "insert answer")));
  bool noRow = false;
  const CDbStatus update = Update("p", noRow);
  EXPECT_EQ(noRow, c.noRow);
  const CDbStatus statuses[] = {update, tables_.MarkMissing("BREMKOL", "p"), tables_.InsertStatus("BREMKOL", "p", "c"),
                                tables_.InsertLog("00000", "p", 3)};
  for (const CDbStatus& status : statuses) {
    if (c.rc != SQL_ERROR) {
      EXPECT_TRUE(Ok(status));
      continue;
    }
    EXPECT_EQ(status.Diag().sqlCode, c.native);
    EXPECT_EQ(status.Diag().sqlState, c.state);
  }
  if (c.rc == SQL_ERROR) ExpectFailure(statuses[3], c.native, c.state, "insert answer");
}

INSTANTIATE_TEST_SUITE_P(ReturnCodes, ResultCodeTest, ::testing::ValuesIn(kResultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Log insert retry --------------------------------------------------------------

struct RetryCase {
  const char* keyword;
  int native;
  const char* message;
  int collisions;  // 0: the collision persists
  bool ok;
  int executions;
};

constexpr char kUnique[] = "unique key";
const RetryCase kRetryCases[] = {
    {"ORACLE", 1, kUnique, 2, true, 3},
    {"DB400", -803, kUnique, 1, true, 2},
    {"MSSQL", 2627, kUnique, 1, true, 2},
    {"SQLITE", 19, "UNIQUE constraint failed: ZPH000LOG.LOGIDE, ZPH000LOG.LOGPRG", 1, true, 2},
    {"MYSQL", 1062, kUnique, 1, true, 2},
    {"ORACLE", 1, kUnique, 0, false, CStatusTables::kLogInsertAttempts},
    // SQLite's 19 is every constraint's: only a unique key's failure is tried again.
    {"SQLITE", 19, "NOT NULL constraint failed: ZPH000LOG.LOGACT", 1, false, 1},
};
void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.keyword; }

class LogRetryTest : public ScriptedTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(LogRetryTest, CollisionIsTriedAgainASecondLaterAtMostTenTimes) {
  const RetryCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(
      c.keyword, ScriptedRules().OnPrefix("INSERT INTO", SQL_ERROR, c.native, "23000", c.message, c.collisions)));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tables_.InsertLog("00000", "htdocs\\x.php", 4).Ok(), c.ok);
  const auto elapsed = std::chrono::steady_clock::now() - start;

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
  EXPECT_TRUE(Ok(tables_.Commit()));
  std::vector<JournalEntry> expected;
  if (keyword == "ORACLE" || keyword == "DB400") expected = {kAllocStmt, {"SQLExecDirect", "COMMIT"}};
  EXPECT_EQ(dsn_.Journal(), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, CommitTest,
                         ::testing::Values("DB400", "ORACLE", "SQLSERVER", "MSSQL", "MYSQL", "SQLITE"));

TEST_F(ScriptedTest, FailingCommitReportsItsNativeCode) {
  ASSERT_NO_FATAL_FAILURE(Connect(
      "ORACLE", ScriptedRules().OnExact("COMMIT", SQL_ERROR, 3114, "08003", "ORA-03114: not connected to ORACLE")));
  ExpectFailure(tables_.Commit(), 3114, "08003", "ORA-03114: not connected to ORACLE");
}

// The failure that the driver did not describe, in every status and log operation;
// never the diagnostics of the call before.
TEST_F(ScriptedTest, StatusOperationsWithoutDiagnosticRecordReportTheMissingDiagnostics) {
  ASSERT_NO_FATAL_FAILURE(Connect("ORACLE", ScriptedRules()
                                                .OnExact("PRIME", SQL_ERROR, 77, "HY000", "primed")
                                                .OnPrefix("UPDATE", SQL_ERROR)
                                                .OnPrefix("INSERT", SQL_ERROR)
                                                .OnExact("COMMIT", SQL_ERROR)));
  bool noRow = false;
  const std::function<CDbStatus()> operations[] = {
      [&] { return Update("p", noRow); }, [&] { return tables_.MarkMissing("BREMKOL", "p"); },
      [&] { return tables_.InsertStatus("BREMKOL", "p", "c"); }, [&] { return tables_.InsertLog("00000", "p", 4); },
      [&] { return tables_.Commit(); }};
  for (const auto& operation : operations) {
    ASSERT_FALSE(db_.Execute("PRIME", TEXT_CODE_PAGE, false).Ok());
    ExpectFailure(operation(), 0, "", kNoDiagnostics);
  }
}

// Only SQLite gathers the rows into one transaction.
TEST_F(ScriptedTest, OnlySqliteBeginsATransaction) {
  for (const char* keyword : {"DB400", "ORACLE", "MSSQL", "MYSQL", "SQLITE"}) {
    SCOPED_TRACE(keyword);
    CDbConnection db;
    ASSERT_TRUE(Ok(db.Connect(keyword, OdbcTestEnv::Get().AddScriptedDsn().name.c_str(), "u", "p")));
    CStatusTables tables(db, &clock_);
    EXPECT_TRUE(Ok(tables.BeginTransaction()));
    EXPECT_EQ(db.InTransaction(), std::string(keyword) == "SQLITE");
  }
}

}  // namespace
