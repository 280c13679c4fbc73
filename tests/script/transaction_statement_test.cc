// The transaction statements of each database type, at the start of a text.
#include "script/transaction_statement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ClassifyCase {
  const char* dbType;  // the installer's keyword
  const char* text;
  TransactionStatement kind;
};
void PrintTo(const ClassifyCase& c, std::ostream* out) { *out << c.dbType << ": " << c.text; }

const ClassifyCase kClassifyCases[] = {
    {"MYSQL", "START TRANSACTION", TRANSACTION_BEGIN},
    {"MYSQL", "start transaction read only", TRANSACTION_BEGIN},
    {"MYSQL", "BEGIN", TRANSACTION_BEGIN},
    {"MYSQL", "Begin Work", TRANSACTION_BEGIN},
    {"MYSQL", "BEGIN NOT ATOMIC SELECT 1; END", TRANSACTION_NONE},
    {"MYSQL", "COMMIT", TRANSACTION_END},
    {"MYSQL", "rollback work", TRANSACTION_END},
    {"MYSQL", "ROLLBACK TO SAVEPOINT s1", TRANSACTION_NONE},
    {"MYSQL", "SET autocommit=0", TRANSACTION_MANUAL_ON},
    {"MYSQL", "SET AUTOCOMMIT = OFF", TRANSACTION_MANUAL_ON},
    {"MYSQL", "set session autocommit := 0", TRANSACTION_MANUAL_ON},
    {"MYSQL", "SET @@autocommit = 1", TRANSACTION_MANUAL_OFF},
    {"MYSQL", "SET autocommit=ON", TRANSACTION_MANUAL_OFF},
    {"MYSQL", "SET autocommit=0, unique_checks=0", TRANSACTION_NONE},
    {"MYSQL", "SET autocommit_x = 0", TRANSACTION_NONE},
    {"MYSQL", "-- first\n/* second */ # third\n  START TRANSACTION", TRANSACTION_BEGIN},
    {"MYSQL", "SELECT 'START TRANSACTION'", TRANSACTION_NONE},
    {"MYSQL", "CREATE TABLE begin_log (a INT)", TRANSACTION_NONE},
    {"MSSQL", "BEGIN TRAN", TRANSACTION_BEGIN},
    {"SQLSERVER", "begin distributed transaction", TRANSACTION_BEGIN},
    {"MSSQL", "BEGIN\n  SELECT 1\nEND", TRANSACTION_NONE},
    {"MSSQL", "COMMIT TRANSACTION", TRANSACTION_END},
    {"MSSQL", "ROLLBACK TRAN", TRANSACTION_END},
    {"MSSQL", "SET IMPLICIT_TRANSACTIONS ON", TRANSACTION_MANUAL_ON},
    {"MSSQL", "SET IMPLICIT_TRANSACTIONS OFF", TRANSACTION_MANUAL_OFF},
    {"MSSQL", "# not a remark here\nBEGIN TRAN", TRANSACTION_NONE},
    {"SQLITE", "BEGIN", TRANSACTION_BEGIN},
    {"SQLITE", "BEGIN IMMEDIATE TRANSACTION", TRANSACTION_BEGIN},
    {"SQLITE", "begin exclusive", TRANSACTION_BEGIN},
    {"SQLITE", "END", TRANSACTION_END},
    {"SQLITE", "END TRANSACTION", TRANSACTION_END},
    {"SQLITE", "ROLLBACK TRANSACTION", TRANSACTION_END},
    {"SQLITE", "ROLLBACK TO s1", TRANSACTION_NONE},
    {"SQLITE", "BEGIN\n  NULL;\nEND;", TRANSACTION_NONE},
    {"ORACLE", "SET TRANSACTION READ ONLY", TRANSACTION_BEGIN},
    {"ORACLE", "COMMIT WORK", TRANSACTION_END},
    {"ORACLE", "BEGIN\n  NULL;\nEND;", TRANSACTION_NONE},
    {"DB400", "COMMIT", TRANSACTION_NONE},
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, RecognisesTheTypesOwnStatements) {
  const ClassifyCase& c = GetParam();
  EXPECT_EQ(ClassifyTransactionStatement(DbTypeOf(c.dbType), c.text), c.kind);
}

INSTANTIATE_TEST_SUITE_P(Statements, ClassifyTest, ::testing::ValuesIn(kClassifyCases));

TEST(ScriptTransactionTest, OpenUntilItsEndAndInManualModeUntilAutocommitIsOn) {
  CScriptTransaction transaction;
  EXPECT_FALSE(transaction.IsOpen());
  transaction.Executed(TRANSACTION_BEGIN);
  EXPECT_TRUE(transaction.IsOpen());
  transaction.Executed(TRANSACTION_NONE);
  EXPECT_TRUE(transaction.IsOpen());
  transaction.Executed(TRANSACTION_END);
  EXPECT_FALSE(transaction.IsOpen());

  transaction.Executed(TRANSACTION_MANUAL_ON);
  transaction.Executed(TRANSACTION_END);
  EXPECT_TRUE(transaction.IsOpen()) << "with autocommit off the next transaction begins at once";
  transaction.Executed(TRANSACTION_BEGIN);
  transaction.Executed(TRANSACTION_MANUAL_OFF);
  EXPECT_FALSE(transaction.IsOpen()) << "switching autocommit on commits what is open";
}

}  // namespace
