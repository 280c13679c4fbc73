// PostgreSQL through psqlODBC: the server of the CTest fixture "postgresql", its
// database with the status and log tables of examples/ddl/postgresql.sql.
#include <gtest/gtest.h>

#include <string>

#include "odbc_test_env.h"

using tolvex_test::OdbcSession;
using tolvex_test::OdbcTestEnv;
using tolvex_test::PostgreSqlServer;
using tolvex_test::Row;

namespace {

class PostgreSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<PostgreSqlServer> server = PostgreSqlServer::FromFixture();
    ASSERT_TRUE(server) << "no PostgreSQL server: run this test through ctest (fixture \"postgresql\")";
    server_ = *server;
    dsn_ = OdbcTestEnv::Get().AddPostgreSqlDsn(server_);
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

}  // namespace
