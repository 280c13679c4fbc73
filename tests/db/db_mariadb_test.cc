// CDbConnection as "MYSQL" on a real MariaDB server through MariaDB Connector/ODBC:
// the server of the CTest fixture "mariadb", and one of this test's own that goes
// away between statements.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "db/db_connection.h"
#include "odbc_call_recorder.h"
#include "odbc_test_env.h"

using tolvex_test::MariaDbServer;
using tolvex_test::OdbcTestEnv;
using tolvex_test::PrivateMariaDb;

namespace {

class MariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<MariaDbServer> server = MariaDbServer::FromFixture();
    ASSERT_TRUE(server) << "no MariaDB server: run this test through ctest (fixture \"mariadb\")";
    server_ = *server;
    dsn_ = OdbcTestEnv::Get().AddMariaDbDsn(server_);
  }

  MariaDbServer server_;
  std::string dsn_;
};

TEST_F(MariaDbTest, WrongPasswordLeavesTheDriversMessageAndFreesBothHandles) {
  OdbcCallRecorder recorder;
  {
    CDbConnection db;
    EXPECT_FALSE(db.Connect("MYSQL", dsn_.c_str(), server_.user.c_str(), "not the password"));
    int32_t code = 0;
    CString state;
    CString message;
    db.GetLastDiag(code, state, message);
    EXPECT_EQ(code, 1045);
    EXPECT_EQ(state, "28000");
    EXPECT_NE(message.Find("Access denied for user"), -1) << message.GetString();
    EXPECT_EQ(db.GetErrorText(), message);
  }
  const std::vector<RecordedCall>& calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2].function, "SQLDisconnect");
  EXPECT_EQ(calls[3].function, "SQLFreeHandle");
  EXPECT_EQ(calls[3].type, SQL_HANDLE_DBC);
  EXPECT_EQ(calls[3].handle, calls[1].handle);
  EXPECT_EQ(calls[3].rc, SQL_SUCCESS);
  EXPECT_EQ(calls[4].type, SQL_HANDLE_ENV);
  EXPECT_EQ(calls[4].handle, calls[0].handle);
  EXPECT_EQ(calls[4].rc, SQL_SUCCESS);
}

TEST_F(MariaDbTest, ExecuteReportsTheServersCodes) {
  CDbConnection db;
  ASSERT_TRUE(db.Connect("MYSQL", dsn_.c_str(), server_.user.c_str(), server_.password.c_str()))
      << db.GetErrorText().GetString();
  // A table of this test's own: other tests may use the database at the same time.
  const std::string name = "ZEPHALIS.EXEC_" + std::to_string(getpid());
  EXPECT_TRUE(db.Execute(CString("CREATE TABLE " + name + " (A INTEGER PRIMARY KEY)")));
  EXPECT_TRUE(db.Execute(CString("INSERT INTO " + name + " VALUES (1)")));

  int32_t code = 0;
  CString state;
  CString message;
  EXPECT_FALSE(db.Execute(CString("INSERT INTO " + name + " VALUES (1)")));
  db.GetLastDiag(code, state, message);
  EXPECT_EQ(code, 1062);
  EXPECT_EQ(state, "23000");

  EXPECT_FALSE(db.Execute("SELECT * FROM ZEPHALIS.NOSUCHTABLE"));
  db.GetLastDiag(code, state, message);
  EXPECT_EQ(code, db.noTableCode);
  EXPECT_EQ(state, "42S02");

  EXPECT_TRUE(db.Execute(CString("UPDATE " + name + " SET A = 2 WHERE A = 5")));
  EXPECT_TRUE(db.Execute(CString("DROP TABLE " + name)));
}

TEST(MariaDbGoneTest, EveryStatementAfterTheServerWentAwayFailsWithTheDriversDiagnostics) {
  PrivateMariaDb own;
  ASSERT_TRUE(own.Start());
  const std::string dsn = OdbcTestEnv::Get().AddMariaDbDsn(own.Server());
  CDbConnection db;
  ASSERT_TRUE(db.Connect("MYSQL", dsn.c_str(), own.Server().user.c_str(), own.Server().password.c_str()))
      << db.GetErrorText().GetString();
  ASSERT_EQ(db.InsertStatus("BREMKOL", "htdocs\\before.php", ""), 0);

  ASSERT_TRUE(own.Stop());

  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_FALSE(db.Execute("INSERT INTO ZEPHALIS.ZPH000LOG (LOGIDE, LOGPRG, LOGACT) VALUES ('1', 'x', '4')"));
    int32_t code = 0;
    CString state;
    CString message;
    db.GetLastDiag(code, state, message);
    // The connector's own record of this attempt: first the loss itself (2006 gone
    // away, 2013 lost, ...), then "08003 Connection not open" for the statement
    // handle, never the first one's diagnostics again.
    if (attempt == 0) {
      EXPECT_NE(code, 0);
    } else {
      EXPECT_EQ(state, "08003");
    }
    EXPECT_EQ(state.GetLength(), 5);
    EXPECT_EQ(message.Find("[ma-"), 0) << message.GetString();
    EXPECT_EQ(db.GetErrorText(), message);
    EXPECT_TRUE(db.IsConnectionLost(code, state)) << state.GetString() << " " << message.GetString();
  }
  const int32_t update = db.UpdateStatus("BREMKOL", "htdocs\\before.php", "", 1);
  EXPECT_NE(update, 0);
  EXPECT_NE(update, db.noRowCode);
  const int32_t log = db.InsertLog("00000", "htdocs\\before.php", 4);
  EXPECT_NE(log, 0);
}

}  // namespace
