// PostgreSQL through psqlODBC: the server of the CTest fixture "postgresql", its
// database with the status and log tables of examples/ddl/postgresql.sql.
#include <gtest/gtest.h>

#include <string>

#include "db/db_connection.h"
#include "odbc_call_recorder.h"
#include "odbc_test_env.h"
#include "texts.h"

using tolvex_test::OdbcSession;
using tolvex_test::OdbcTestEnv;
using tolvex_test::PostgreSqlServer;
using tolvex_test::Row;
using tolvex_test::Text;
using tolvex_test::UniqueName;

namespace {

class PostgreSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<PostgreSqlServer> server = PostgreSqlServer::FromFixture();
    ASSERT_TRUE(server) << "no PostgreSQL server: run this test through ctest (fixture \"postgresql\")";
    server_ = *server;
    dsn_ = OdbcTestEnv::Get().AddPostgreSqlDsn(server_);
  }

  bool Connect(CDbConnection& db, const std::string& dsn) {
    return db.Connect("POSTGRESQL", dsn.c_str(), server_.user.c_str(), server_.password.c_str());
  }
  // A table name of this test's own: other tests share the database.
  static std::string OwnTable(const std::string& stem) {
    std::string name = UniqueName(stem);
    for (char& c : name)
      if (c == '-') c = '_';
    return "ZEPHALIS." + name;
  }

  PostgreSqlServer server_;
  std::string dsn_;
};

TEST_F(PostgreSqlTest, TheTestRoleSignsInWithItsPasswordOnlyAndFindsTheTablesUnquoted) {
  OdbcSession wrong(dsn_, server_.user, "not the password");
  EXPECT_FALSE(wrong.IsConnected());
  EXPECT_NE(wrong.Error().find("password authentication failed"), std::string::npos) << wrong.Error();

  OdbcSession session(dsn_, server_.user, server_.password);
  ASSERT_TRUE(session.IsConnected()) << session.Error();
  // The names the checksum run uses, folded to lower case as the DDL's were.
  EXPECT_EQ(session.Query("SELECT COUNT(*) FROM ZEPHALIS.ZPH000CHK"), std::vector<Row>{{"0"}}) << session.Error();
  EXPECT_EQ(session.Query("SELECT COUNT(*) FROM ZEPHALIS.ZPH000LOG"), std::vector<Row>{{"0"}}) << session.Error();
  EXPECT_EQ(session.Query("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"), std::vector<Row>{{"0"}});

  const tolvex_test::ProgramResult psql = server_.Client({"psql", "-X", "-A", "-t", "-c", "SELECT current_user"});
  EXPECT_EQ(psql.status, 0);
  EXPECT_EQ(psql.output, server_.user + "\n");
}

// psqlODBC gives every server error the native code 1: only the SQLSTATE tells
// them apart, and only 23505 is a duplicate key.
TEST_F(PostgreSqlTest, ExecuteReportsCodeOneAndTheServersSqlState) {
  CDbConnection db;
  ASSERT_TRUE(Connect(db, dsn_)) << db.GetErrorText().GetString();
  const std::string table = OwnTable("exec");
  ASSERT_TRUE(db.Execute(CString("CREATE TABLE " + table + " (a INTEGER PRIMARY KEY, b INTEGER NOT NULL)")));
  ASSERT_TRUE(db.Execute(CString("INSERT INTO " + table + " VALUES (1, 1)")));
  struct Case {
    std::string statement;
    const char* state;
    bool duplicate;
  } cases[] = {
      {"selec 1", "42601", false},
      {"SELECT * FROM ZEPHALIS.NOSUCHTABLE", "42P01", false},
      {"CREATE TABLE " + table + " (a INTEGER)", "42P07", false},
      {"INSERT INTO " + table + " VALUES (1, 2)", "23505", true},
      {"INSERT INTO " + table + " VALUES (2, NULL)", "23502", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_FALSE(db.Execute(CString(c.statement)));
    int32_t code = 0;
    CString state;
    CString message;
    db.GetLastDiag(code, state, message);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(state, c.state) << message.GetString();
    EXPECT_EQ(db.IsDuplicateKey(code, state, message), c.duplicate);
  }
  EXPECT_EQ(db.noTableCode, 1);
  EXPECT_TRUE(db.Execute(CString("DROP TABLE " + table)));
}

// A failed statement inside a block must not take the block's other rows with it
// in silence: whatever level of rollback on errors the data source names, the
// connection rolls back the failed statement only.
TEST_F(PostgreSqlTest, ABlockKeepsItsOtherRowsWhateverRollbackLevelTheDataSourceNames) {
  for (const char* level : {"", "Protocol=7.4-0", "Protocol=7.4-1", "Protocol=7.4-2"}) {
    SCOPED_TRACE(level);
    const std::string dsn = OdbcTestEnv::Get().AddPostgreSqlDsn(
        server_, *level != '\0' ? std::vector<std::string>{level} : std::vector<std::string>{});
    CDbConnection db;
    ASSERT_TRUE(Connect(db, dsn)) << db.GetErrorText().GetString();
    const std::string table = OwnTable("block");
    ASSERT_TRUE(db.Execute(CString("CREATE TABLE " + table + " (a INTEGER PRIMARY KEY)")));
    ASSERT_TRUE(db.BeginBlock());
    EXPECT_TRUE(db.Execute(CString("INSERT INTO " + table + " VALUES (1)")));
    EXPECT_FALSE(db.Execute(CString("INSERT INTO " + table + " VALUES (1)")));
    EXPECT_TRUE(db.Execute(CString("INSERT INTO " + table + " VALUES (2)")));
    EXPECT_EQ(db.Commit(), 0);
    OdbcSession session(dsn, server_.user, server_.password);
    EXPECT_EQ(session.Query("SELECT a FROM " + table + " ORDER BY a"), (std::vector<Row>{{"1"}, {"2"}}));
    EXPECT_TRUE(db.Execute(CString("DROP TABLE " + table)));
  }
}

TEST_F(PostgreSqlTest, AConnectionStringAskingForAnotherRollbackLevelIsRefusedBeforeAnyCall) {
  const std::string base = OdbcTestEnv::Get().ConnectionString(dsn_);
  struct Case {
    const char* attribute;
    const char* refusedLevel;  // nullptr: the connection is made
  } cases[] = {
      {"Protocol=7.4-0", "7.4-0"},
      {"PROTOCOL={7.4-1}", "7.4-1"},
      {"Protocol=7.4-2", nullptr},
      {"Protocol=7.4", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    CDbConnection db;
    OdbcCallRecorder recorder;
    const bool connected = Connect(db, base + ";" + c.attribute);
    EXPECT_EQ(connected, c.refusedLevel == nullptr) << db.GetErrorText().GetString();
    if (c.refusedLevel == nullptr) continue;
    EXPECT_EQ(db.GetErrorText(), Text(IDS_POSTGRESQL_PROTOCOL_REFUSED, {c.refusedLevel}));
    EXPECT_TRUE(recorder.Calls().empty());
  }
}

}  // namespace
