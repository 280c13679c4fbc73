// What a run makes of one statement: the placeholder spellings, the name list and
// the schema-only rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "script/placeholders.h"
#include "texts.h"

namespace {

using tolvex_test::Text;

// One row: the inputs, then the statement text and the executions the run must leave, in the order
// of the names. An empty `executions` means that Next answers false on its very first call.
struct ExpansionCase {
  const char* name;
  const char* text;
  // No names and one empty name differ: without names %SCHEMA% stays in the text, while an empty
  // name replaces it by nothing and still counts as an execution.
  std::vector<CString> names;
  bool schemaOnly;
  const char* normalised;  // the statement's text afterwards
  std::vector<std::string> executions;
};

// Googletest prints a failing parameter through this operator; without it the row would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const ExpansionCase& c) { return os << c.name; }

class Expansion : public testing::TestWithParam<ExpansionCase> {};

// `text` is a local that the expansion may write to: the normalised spelling is checked in the
// caller's own string, separately from the executed texts.
TEST_P(Expansion, ExecutesAsTheRunDoes) {
  const ExpansionCase& c = GetParam();
  CString text = c.text;
  CStatementExpansion expansion(text, c.names, c.schemaOnly);
  std::vector<std::string> executions;
  CString execText;
  while (expansion.Next(execText)) executions.push_back(execText.str());
  EXPECT_EQ(text.str(), c.normalised);
  EXPECT_EQ(executions, c.executions);
  // The loop has already used up one false; this second call shows that the name list does not
  // start again.
  EXPECT_FALSE(expansion.Next(execText));  // and stays done
}

// The name list and the flag decide together. With S1 and S2, a text with either placeholder runs
// twice, one without runs once. The schema-only flag drops whatever lacks %SCHEMA%, even if %USER%
// is there. Without names and without the flag the statement runs once: "%user%T" becomes "T", but
// "%SCHEMA%.T" stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, Expansion,
    testing::Values(
        ExpansionCase{"EachNameInAnySpelling",
                      "GRANT SELECT ON %schema%.T TO %User%",
                      {"S1", "S2"},
                      false,
                      "GRANT SELECT ON %SCHEMA%.T TO %USER%",
                      {"GRANT SELECT ON S1.T TO S1", "GRANT SELECT ON S2.T TO S2"}},
        ExpansionCase{"WithoutPlaceholdersOnce",
                      "UPDATE T SET A = 1",
                      {"S1", "S2"},
                      false,
                      "UPDATE T SET A = 1",
                      {"UPDATE T SET A = 1"}},
        ExpansionCase{"SchemaOnlySkipsUserOnly",
                      "GRANT SELECT ON T TO %USER%",
                      {"S1", "S2"},
                      true,
                      "GRANT SELECT ON T TO %USER%",
                      {}},
        ExpansionCase{
            "SchemaOnlySkipsWithoutPlaceholders", "UPDATE T SET A = 1", {"S1", "S2"}, true, "UPDATE T SET A = 1", {}},
        ExpansionCase{"SchemaOnlyRunsSchemaStatements",
                      "CREATE TABLE %SCHEMA%.T (A INT)",
                      {"S1", "S2"},
                      true,
                      "CREATE TABLE %SCHEMA%.T (A INT)",
                      {"CREATE TABLE S1.T (A INT)", "CREATE TABLE S2.T (A INT)"}},
        ExpansionCase{"NoNamesSchemaOnlyRunsNothing",
                      "CREATE TABLE %SCHEMA%.T (A INT)",
                      {},
                      true,
                      "CREATE TABLE %SCHEMA%.T (A INT)",
                      {}},
        ExpansionCase{"NoNamesRemovesUser", "DELETE FROM %user%T", {}, false, "DELETE FROM %USER%T", {"DELETE FROM T"}},
        ExpansionCase{"NoNamesKeepsSchema",
                      "DELETE FROM %SCHEMA%.T",
                      {},
                      false,
                      "DELETE FROM %SCHEMA%.T",
                      {"DELETE FROM %SCHEMA%.T"}},
        ExpansionCase{"MixedSpellingsAllReplaced",
                      "SELECT '%Schema%', '%SCHEMA%', '%sChEmA%'",
                      {"X"},
                      false,
                      "SELECT '%SCHEMA%', '%SCHEMA%', '%SCHEMA%'",
                      {"SELECT 'X', 'X', 'X'"}},
        ExpansionCase{"EmptyNameStillAnExecution",
                      "DROP TABLE %SCHEMA%T",
                      {"", "B"},
                      false,
                      "DROP TABLE %SCHEMA%T",
                      {"DROP TABLE T", "DROP TABLE BT"}},
        ExpansionCase{"NearMissesStay",
                      "SELECT %SCHEME%, %USER, %USERS%",
                      {"S1"},
                      false,
                      "SELECT %SCHEME%, %USER, %USERS%",
                      {"SELECT %SCHEME%, %USER, %USERS%"}}),
    [](const testing::TestParamInfo<ExpansionCase>& info) { return std::string(info.param.name); });

TEST(NameList, SplitsAtEverySemicolon) {
  // A semicolon closes an entry, and text after the last one counts only if there is some. So
  // "A;B;" gives two names, ";" one empty name and "" none. Blanks stay part of the name.
  const std::vector<std::pair<const char*, CStringList>> cases = {
      {"", {}},
      {"A", {"A"}},
      {"A;B", {"A", "B"}},
      {"A;;B", {"A", "", "B"}},
      {"A;B;", {"A", "B"}},
      {";", {""}},
      {" A ; B", {" A ", " B"}},
  };
  for (const auto& [list, names] : cases) EXPECT_EQ(SplitNameList(list), names) << "\"" << list << "\"";
}

// What may go into SQL as it stands, and what is refused with which reason.
TEST(NameList, NamesThatCouldChangeTheStatementAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"S1", ""},
      {" S2 ", ""},  // "S1; S2": blanks around a name stay allowed
      {"", ""},
      {"   ", ""},
      {"#LIB$@.X_9", ""},  // IBM i names
      {"M\374ller", ""},
      {"\330deg\345rd", ""},
      {"A*B", ""},
      {"x') , ((SELECT x FROM secret)) --", Text(IDS_NAME_CHARACTER, {"\"'\""})},
      {"a\"b", Text(IDS_NAME_CHARACTER, {"'\"'"})},
      {"a`b", Text(IDS_NAME_CHARACTER, {"\"`\""})},
      {"a,b", Text(IDS_NAME_CHARACTER, {"\",\""})},
      {"f(x", Text(IDS_NAME_CHARACTER, {"\"(\""})},
      {"x)", Text(IDS_NAME_CHARACTER, {"\")\""})},
      {"a=b", Text(IDS_NAME_CHARACTER, {"\"=\""})},
      {"S1 S2", Text(IDS_NAME_BLANK)},
      {" S1  S2 ", Text(IDS_NAME_BLANK)},
      {"S1--", Text(IDS_NAME_REMARK, {"\"--\""})},
      {"S1/*", Text(IDS_NAME_REMARK, {"\"/*\""})},
      {"*/S1", Text(IDS_NAME_REMARK, {"\"*/\""})},
      {"S1\r", Text(IDS_NAME_CONTROL, {"\\x0D"})},
      {"S\n1", Text(IDS_NAME_CONTROL, {"\\x0A"})},
      {"\tS1", Text(IDS_NAME_CONTROL, {"\\x09"})},
      {std::string("S\0"
                   "1",
                   3),
       Text(IDS_NAME_CONTROL, {"\\x00"})},
  };
  for (const auto& [name, fault] : cases)
    for (DbType type : {DbType::COMMON, DbType::DB400})
      EXPECT_EQ(NameFault(CString(name), type).str(), fault) << "\"" << name << "\" " << DbTypeName(type);
  EXPECT_EQ(VisibleName(CString("a\r\nb")).str(), "a\\x0D\\x0Ab");
}

// What begins a remark, a literal or a quoted name in one type's own forms is
// refused there and kept where the type's names allow it.
TEST(NameList, WhatOpensATypesOwnFormsIsRefusedOnThatTypeOnly) {
  struct Case {
    const char* name;
    DbType type;
    std::string fault;
  } cases[] = {
      {"ZEPHALIS.dl#", DbType::MYSQL, Text(IDS_NAME_REMARK, {"\"#\""})},
      {"ZEPHALIS.dl#", DbType::DB400, ""},
      {"ZEPHALIS.dl#", DbType::ORACLE, ""},
      {"ab\\", DbType::MYSQL, Text(IDS_NAME_CHARACTER, {"\"\\\""})},
      {"ab\\", DbType::MSSQL, ""},
      {"[x", DbType::MSSQL, Text(IDS_NAME_CHARACTER, {"\"[\""})},
      {"x]", DbType::SQLITE, Text(IDS_NAME_CHARACTER, {"\"]\""})},
      {"x]", DbType::ORACLE, ""},
      {"LIB$1", DbType::POSTGRESQL, Text(IDS_NAME_CHARACTER, {"\"$\""})},
      {"LIB$1", DbType::DB400, ""},
      {"@x", DbType::MYSQL, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameFault(CString(c.name), c.type).str(), c.fault) << c.name << " " << DbTypeName(c.type);
}

}  // namespace
