// The database type keywords an installer passes, and the type each names.
#include "script/db_type.h"

#include <gtest/gtest.h>

namespace {

struct KeywordCase {
  const char* keyword;
  DbType type;
};

TEST(DbTypeTest, EveryKeywordAndAliasNamesItsTypeAndNothingElseDoes) {
  const KeywordCase cases[] = {
      {"DB400", DbType::DB400},
      {"ORACLE", DbType::ORACLE},
      {"MSSQL", DbType::MSSQL},
      {"SQLSERVER", DbType::MSSQL},
      {"MYSQL", DbType::MYSQL},
      {"SQLITE", DbType::SQLITE},
      {"POSTGRESQL", DbType::POSTGRESQL},
      {"POSTGRES", DbType::POSTGRESQL},
      // The installer's parameter is upper-cased before; anything else is no type.
      {"mysql", DbType::COMMON},
      {"MYSQL ", DbType::COMMON},
      {"", DbType::COMMON},
      {"MARIADB", DbType::COMMON},
  };
  for (const KeywordCase& c : cases) EXPECT_EQ(DbTypeOf(c.keyword), c.type) << c.keyword;
}

TEST(DbTypeTest, EachTypeIsNamedByItsFirstKeyword) {
  for (const CDbTypeRow& row : KnownDbTypes()) {
    EXPECT_EQ(DbTypeOf(DbTypeName(row.type)), row.type) << row.keyword;
    EXPECT_EQ(&DbTypeRow(row.type), &row) << row.keyword;
  }
  EXPECT_STREQ(DbTypeName(DbType::MSSQL), "MSSQL");
  EXPECT_STREQ(DbTypeName(DbType::COMMON), "");
}

}  // namespace
