// The status and log tables on real databases. Compiled into the SQLite test, the
// MariaDB test and the PostgreSQL test, each with its TOLVEX_STATUS_BACKEND. The rows are read
// back through a connection of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "checksum/status_tables.h"
#include "db/db_connection.h"
#include "db_status.h"
#include "odbc_test_env.h"

using tolvex_test::MariaDbServer;
using tolvex_test::OdbcSession;
using tolvex_test::OdbcTestEnv;
using tolvex_test::Ok;
using tolvex_test::PostgreSqlServer;
using tolvex_test::Row;

namespace {

enum class StatusBackend { kSqlite, kMariaDb, kPostgreSql };

void PrintTo(StatusBackend backend, std::ostream* out) {
  *out << (backend == StatusBackend::kSqlite    ? "Sqlite"
           : backend == StatusBackend::kMariaDb ? "MariaDb"
                                                : "PostgreSql");
}

constexpr char kRecorder[] = "BREMKOL";
constexpr char kChecksum[] = "0123456789abcdef0123456789abcdef";
constexpr char kOtherChecksum[] = "fedcba9876543210fedcba9876543210";
constexpr char kZeroChecksum[] = "00000000000000000000000000000000";

// What a status update found.
constexpr char kNoRow[] = "no row";
constexpr char kUpdated[] = "updated";

std::string Value(const std::optional<std::string>& value) { return value.value_or("NULL"); }

class StatusTableTest : public ::testing::TestWithParam<StatusBackend> {
 protected:
  void SetUp() override {
    OdbcTestEnv& env = OdbcTestEnv::Get();
    if (GetParam() == StatusBackend::kSqlite) {
      dbType_ = "SQLITE";
      dsn_ = env.AddSqliteDsn();
      nowQuery_ = "SELECT CURRENT_TIMESTAMP";
    } else if (GetParam() == StatusBackend::kPostgreSql) {
      const std::optional<PostgreSqlServer> server = PostgreSqlServer::FromFixture();
      ASSERT_TRUE(server) << "no PostgreSQL server: run this test through ctest (fixture \"postgresql\")";
      dbType_ = "POSTGRESQL";
      dsn_ = env.AddPostgreSqlDsn(*server);
      user_ = server->user;
      password_ = server->password;
      schema_ = "ZEPHALIS.";
      nowQuery_ = "SELECT clock_timestamp()";
    } else {
      const std::optional<MariaDbServer> server = MariaDbServer::FromFixture();
      ASSERT_TRUE(server) << "no MariaDB server: run this test through ctest (fixture \"mariadb\")";
      dbType_ = "MYSQL";
      dsn_ = env.AddMariaDbDsn(*server);
      user_ = server->user;
      password_ = server->password;
      schema_ = "ZEPHALIS.";
      nowQuery_ = "SELECT SYSDATE()";
    }
    session_ = std::make_unique<OdbcSession>(dsn_, user_, password_);
    ASSERT_TRUE(session_->IsConnected()) << session_->Error();
    ASSERT_TRUE(Ok(db_.Connect(dbType_.c_str(), dsn_.c_str(), user_.c_str(), password_.c_str())));
    // Other tests may share the database: every program name of this test begins
    // with a tag of its own.
    tag_ = tolvex_test::UniqueName("t");
  }

  std::string Program(const std::string& name) const { return tag_ + "\\" + name; }

  // The status update of `program`: kNoRow, kUpdated, or the failure's message.
  std::string Update(const std::string& program, const char* checksum) {
    bool noRow = false;
    const CDbStatus status = tables_.UpdateStatus(kRecorder, program.c_str(), checksum, 1, noRow);
    if (!status.Ok()) return status.Diag().sqlMsg.str();
    return noRow ? kNoRow : kUpdated;
  }

  // This test's status rows by program name: CHKSTA, CHKERF, CHKCHK, CHKDAT.
  std::map<std::string, Row> StatusRows() {
    std::map<std::string, Row> rows;
    for (Row& row : session_->Query("SELECT CHKPRG, CHKSTA, CHKERF, CHKCHK, CHKDAT FROM " + schema_ +
                                    "ZPH000CHK WHERE CHKPRG LIKE '" + tag_ + "%'")) {
      const std::string program = Value(row[0]);
      rows[program] = Row(row.begin() + 1, row.end());
    }
    EXPECT_EQ(session_->Error(), "");
    return rows;
  }

  // This test's log rows: LOGIDE, LOGPRG, LOGACT.
  std::vector<Row> LogRows() {
    std::vector<Row> rows = session_->Query("SELECT LOGIDE, LOGPRG, LOGACT FROM " + schema_ +
                                            "ZPH000LOG WHERE LOGPRG LIKE '" + tag_ + "%' ORDER BY LOGDAT");
    EXPECT_EQ(session_->Error(), "");
    return rows;
  }

  // The database's clock as "YYYY-MM-DD hh:mm:ss".
  std::string DatabaseNow() {
    const std::vector<Row> rows = session_->Query(nowQuery_);
    EXPECT_EQ(rows.size(), 1u) << session_->Error();
    return rows.empty() ? std::string() : Value(rows[0][0]).substr(0, 19);
  }

  std::string dbType_;
  std::string dsn_;
  std::string user_;
  std::string password_;
  std::string schema_;
  std::string nowQuery_;
  std::string tag_;
  std::unique_ptr<OdbcSession> session_;
  CDbConnection db_;
  CStatusTables tables_{db_, platform::Env::Default()};
};

TEST_P(StatusTableTest, UpdateElseInsertWithTheDatabasesClock) {
  const std::string program = Program("htdocs\\varellion\\varellion_php\\index.php");

  EXPECT_EQ(Update(program, kChecksum), kNoRow);
  EXPECT_TRUE(StatusRows().empty());
  EXPECT_TRUE(Ok(tables_.InsertStatus(kRecorder, program.c_str(), kChecksum)));
  std::map<std::string, Row> rows = StatusRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Value(rows[program][0]), "1");
  EXPECT_EQ(Value(rows[program][1]), kRecorder);
  EXPECT_EQ(Value(rows[program][2]), kChecksum);
  EXPECT_TRUE(rows[program][3].has_value());

  ASSERT_TRUE(session_->Exec("UPDATE " + schema_ + "ZPH000CHK SET CHKDAT = '2000-01-01 00:00:00' WHERE CHKPRG LIKE '" +
                             tag_ + "%'"))
      << session_->Error();
  const std::string before = DatabaseNow();
  EXPECT_EQ(Update(program, kOtherChecksum), kUpdated);
  const std::string after = DatabaseNow();

  rows = StatusRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Value(rows[program][0]), "1");
  EXPECT_EQ(Value(rows[program][2]), kOtherChecksum);
  const std::string updated = Value(rows[program][3]).substr(0, 19);
  EXPECT_LE(before, updated);
  EXPECT_LE(updated, after);
}

TEST_P(StatusTableTest, UnchangedRowCountsAsFound) {
  const std::string program = Program("htdocs\\same.php");
  ASSERT_TRUE(Ok(tables_.InsertStatus(kRecorder, program.c_str(), kChecksum)));
  // Twice within one second: the second update changes no value.
  EXPECT_EQ(Update(program, kChecksum), kUpdated);
  EXPECT_EQ(Update(program, kChecksum), kUpdated);
  EXPECT_EQ(StatusRows().size(), 1u);
}

TEST_P(StatusTableTest, ProgramNamesAreStoredExactlyAsGiven) {
  const std::vector<std::string> names = {
      Program("htdocs\\varellion\\varellion_php\\o'neil.php"),
      Program("htdocs\\varellion\\it's\\index.php"),
      Program("htdocs\\varellion\\\\'quoted'.php"),
      Program("htdocs\\varellion\\a\\'b.php"),
      Program("htdocs\\varellion\\end\\"),
  };
  for (const std::string& name : names) {
    EXPECT_EQ(Update(name, kChecksum), kNoRow) << name;
    EXPECT_TRUE(Ok(tables_.InsertStatus(kRecorder, name.c_str(), kChecksum))) << name;
    EXPECT_TRUE(Ok(tables_.InsertLog("00000", name.c_str(), 4))) << name;
  }
  std::set<std::string> stored;
  for (const auto& [program, row] : StatusRows()) stored.insert(program);
  EXPECT_EQ(stored, std::set<std::string>(names.begin(), names.end()));

  std::set<std::string> logged;
  for (const Row& row : LogRows()) logged.insert(Value(row[1]));
  EXPECT_EQ(logged, std::set<std::string>(names.begin(), names.end()));
}

TEST_P(StatusTableTest, MarkMissingUpdatesOnlyAnExistingRow) {
  const std::string absent = Program("htdocs\\gone.php");
  const std::string present = Program("htdocs\\deleted.php");

  EXPECT_TRUE(Ok(tables_.MarkMissing(kRecorder, absent.c_str())));
  EXPECT_TRUE(StatusRows().empty());

  ASSERT_TRUE(Ok(tables_.InsertStatus(kRecorder, present.c_str(), kChecksum)));
  EXPECT_TRUE(Ok(tables_.MarkMissing(kRecorder, present.c_str())));
  std::map<std::string, Row> rows = StatusRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Value(rows[present][0]), "2");
  EXPECT_EQ(Value(rows[present][2]), kZeroChecksum);
}

TEST_P(StatusTableTest, LogRowsCarryTheActionAsText) {
  const std::string program = Program("htdocs\\log\\page.php");
  EXPECT_TRUE(Ok(tables_.InsertLog("00000", program.c_str(), 4)));
  // The same program again at once: the rows differ only in the time the
  // database fills in (SQLite's whole seconds collide, and the insert is tried
  // again a second later).
  EXPECT_TRUE(Ok(tables_.InsertLog("00000", program.c_str(), 3)));
  EXPECT_TRUE(Ok(tables_.Commit()));
  EXPECT_EQ(LogRows(), (std::vector<Row>{{"00000", program, "4"}, {"00000", program, "3"}}));
}

INSTANTIATE_TEST_SUITE_P(OnBackend, StatusTableTest, ::testing::Values(StatusBackend::TOLVEX_STATUS_BACKEND),
                         ::testing::PrintToStringParamName());

}  // namespace
