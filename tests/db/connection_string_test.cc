// Connections through an ODBC connection string in place of a data source name:
// what reaches the driver (the scripted driver's journal), the connect result,
// passwords kept out of every text, and real SQLite.
#include <gtest/gtest.h>
#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include "db/connection_string.h"
#include "db/db_connection.h"
#include "db_status.h"
#include "odbc_test_env.h"
#include "res/resource.h"
#include "test_files.h"
#include "texts.h"

using tolvex_test::JournalEntry;
using tolvex_test::OdbcSession;
using tolvex_test::OdbcTestEnv;
using tolvex_test::Row;
using tolvex_test::ScriptedDsn;
using tolvex_test::ScriptedRules;
using tolvex_test::TempDir;

namespace {

TEST(ConnectionStringTest, AnEqualsSignMakesTheDataSourceAConnectionString) {
  EXPECT_TRUE(IsConnectionString("DSN=webapp"));
  EXPECT_TRUE(IsConnectionString("DRIVER={SQLite3};DATABASE=c:\\a.db"));
  EXPECT_FALSE(IsConnectionString("webapp"));
  EXPECT_FALSE(IsConnectionString(""));
}

struct CredentialCase {
  const char* name;
  std::string tail;  // after the data source's own attributes
  std::string user;
  std::string password;
  std::string expectedTail;
};
void PrintTo(const CredentialCase& c, std::ostream* out) { *out << c.name; }

const CredentialCase kCredentialCases[] = {
    {"BothAdded", "", "tester", "secret", ";UID=tester;PWD=secret"},
    {"NothingToAdd", "", "", "", ""},
    {"OnlyTheUser", "", "tester", "", ";UID=tester"},
    {"TrailingSemicolonNotDoubled", ";", "tester", "secret", ";UID=tester;PWD=secret"},
    {"OwnUidInAnyCaseWins", ";uid=own", "tester", "secret", ";uid=own;PWD=secret"},
    {"OwnPwdWins", ";Pwd = {x;y}", "tester", "secret", ";Pwd = {x;y};UID=tester"},
    {"ValuesThatNeedBraces", "", "a b ", "p;w}d=", ";UID={a b };PWD={p;w}}d=}"},
    {"PwdInsideABracedValueIsNoKey", ";Extra={PWD=1}", "tester", "secret", ";Extra={PWD=1};UID=tester;PWD=secret"},
};

class CredentialTest : public ::testing::TestWithParam<CredentialCase> {};

// The driver receives the string as given with the credentials added, through
// SQLDriverConnect alone.
TEST_P(CredentialTest, DriverReceivesTheStringWithTheCredentials) {
  const CredentialCase& c = GetParam();
  const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn();
  const std::string base = OdbcTestEnv::Get().ConnectionString(dsn.name);
  {
    CDbConnection db;
    ASSERT_TRUE(tolvex_test::Ok(db.Connect("MYSQL", (base + c.tail).c_str(), c.user.c_str(), c.password.c_str())));
  }
  EXPECT_EQ(dsn.Calls("SQLDriverConnect"), (std::vector<JournalEntry>{{"SQLDriverConnect", base + c.expectedTail}}));
  EXPECT_TRUE(dsn.Calls("SQLConnect").empty());
  EXPECT_EQ(dsn.Calls("SQLDisconnect").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ConnectionString, CredentialTest, ::testing::ValuesIn(kCredentialCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ResultCase {
  const char* name;
  int rc;
  bool connected;
};
void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }

class ConnectResultTest : public ::testing::TestWithParam<ResultCase> {};

// Only SQL_SUCCESS and SQL_SUCCESS_WITH_INFO are a connection.
TEST_P(ConnectResultTest, OnlySuccessConnects) {
  const ResultCase& c = GetParam();
  const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn(ScriptedRules().OnConnect(c.rc, 7, "08001", "refused"));
  CDbConnection db;
  const CDbStatus status = db.Connect("MYSQL", OdbcTestEnv::Get().ConnectionString(dsn.name).c_str(), "u", "p");
  EXPECT_EQ(status.Ok(), c.connected);
  if (!c.connected) {
    EXPECT_EQ(status.Diag().sqlMsg, "refused");
  }
}

INSTANTIATE_TEST_SUITE_P(ConnectionString, ConnectResultTest,
                         ::testing::Values(ResultCase{"Success", SQL_SUCCESS, true},
                                           ResultCase{"SuccessWithInfo", SQL_SUCCESS_WITH_INFO, true},
                                           ResultCase{"Error", SQL_ERROR, false},
                                           ResultCase{"NoData", SQL_NO_DATA, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A driver that repeats the string in its message shows no password: neither the
// one added from the password parameter nor one the string brings.
TEST(ConnectionStringTest, EchoedPasswordsAreMasked) {
  struct Case {
    std::string tail;
    std::string password;
    std::string expectedTail;
    std::string expectedRemark;  // the password as the driver reads it, masked too
  };
  const Case cases[] = {
      {"", "geheim", ";UID=tester;PWD=***", "(secret a;}b)"},
      {";PWD=eigenes", "", ";PWD=***;UID=tester", "(secret a;}b)"},
      {";PWD={a;}}b}", "geheim", ";PWD=***;UID=tester", "(secret ***)"},
      {";PASSWORD=eigenes", "geheim", ";PASSWORD=***;UID=tester;PWD=***", "(secret a;}b)"},
  };
  for (const Case& c : cases) {
    const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn(
        ScriptedRules().OnConnect(SQL_ERROR, 1045, "28000", "Access denied for {in} (secret a;}b)"));
    const std::string base = OdbcTestEnv::Get().ConnectionString(dsn.name);
    CDbConnection db;
    const CDbStatus status = db.Connect("MYSQL", (base + c.tail).c_str(), "tester", c.password.c_str());
    EXPECT_FALSE(status.Ok());
    EXPECT_EQ(status.Diag().sqlCode, 1045);
    EXPECT_EQ(status.Diag().sqlMsg.str(), "Access denied for " + base + c.expectedTail + " " + c.expectedRemark)
        << c.tail;
  }
}

struct MaskCase {
  const char* name;
  std::string message;
  std::string connectionString;  // empty: a data source name
  std::string password;
  std::string expected;
};
void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const MaskCase kMaskCases[] = {
    // Each "*" is masked once: masks are never looked at again (a second pass
    // over "***" made a 48 MB text of these 7 keys).
    {"MasksAreNotMaskedAgain", "Can't open: " + Repeated(";PWD=*", 7), Repeated(";PWD=*", 7), "",
     "Can't open: " + Repeated(";PWD=***", 7)},
    {"PasswordParameterMaskedAsOneTextNotPerCharacter", "p=**", "", "**", "p=***"},
    {"PasswordKeyAsWellAsPwd", "no access for Geheim-1 or Geheim-2", "DSN=x;PASSWORD=Geheim-1;Pwd=Geheim-2", "",
     "no access for *** or ***"},
    // The brace of DRIVER never closes, so the braced parse sees one value; the
    // plain split still finds the password the driver manager repeats.
    {"PlainSplitFindsAPasswordInsideAnUnclosedBrace",
     "Can't open lib 'SQLite3;DATABASE=/a.db;UID=u;PWD=Sekret-LLL-444' : file not found",
     "DRIVER={SQLite3;DATABASE=/a.db;UID=u;PWD=Sekret-LLL-444", "",
     "Can't open lib 'SQLite3;DATABASE=/a.db;UID=u;PWD=***' : file not found"},
    // At one place the longest form is masked, so no piece of it stays.
    {"LongestFormFirst", "raw {ab}}c} read ab}c", "DSN=x;PWD={ab}}c}", "ab", "raw *** read ***"},
    {"PasswordOfADataSourceName", "login of tester with geheim refused", "", "geheim",
     "login of tester with *** refused"},
    {"NothingToMask", "Access denied", "DSN=x;UID=u", "", "Access denied"},
};

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, EveryFormMaskedInOnePass) {
  const MaskCase& c = GetParam();
  CString message(c.message.c_str());
  MaskPasswords(message, c.connectionString.c_str(), c.password.c_str());
  EXPECT_EQ(message.str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(ConnectionString, MaskTest, ::testing::ValuesIn(kMaskCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A data source name's connection shows no password either, should the driver repeat it.
TEST(ConnectionStringTest, PasswordOfADataSourceNameIsMaskedInTheDriversMessage) {
  const ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn(
      ScriptedRules().OnConnect(SQL_ERROR, 1017, "28000", "logon of tester with Kenn-Wort-9 denied"));
  CDbConnection db;
  const CDbStatus status = db.Connect("ORACLE", dsn.name.c_str(), "tester", "Kenn-Wort-9");
  EXPECT_FALSE(status.Ok());
  EXPECT_EQ(status.Diag().sqlMsg.str(), "[unixODBC]logon of tester with *** denied");
}

// A value whose brace never closes would take the credentials added after it:
// the driver would repeat them, or SQLite would open a database file named after
// them. Such a string fails before any handle is allocated, with a message that
// names the key and holds no password.
TEST(ConnectionStringTest, UnclosedBraceFailsBeforeConnecting) {
  TempDir dir;
  const std::string database = dir.Path("a.db");
  struct Case {
    std::string text;
    std::string key;
  };
  const Case cases[] = {
      {"DRIVER={" + std::string(OdbcTestEnv::kSqliteDriver) + ";DATABASE=" + database, "DRIVER"},
      {"DRIVER={" + std::string(OdbcTestEnv::kSqliteDriver) + "};DATABASE={" + database, "DATABASE"},
      {"DRIVER={" + std::string(OdbcTestEnv::kSqliteDriver) + "};DATABASE=" + database + ";PWD={Eigen-7;x", "PWD"},
      // "}}" is a brace inside the value, which goes on.
      {"DRIVER={" + std::string(OdbcTestEnv::kSqliteDriver) + "}};DATABASE=" + database, "DRIVER"},
  };
  for (const Case& c : cases) {
    CDbConnection db;
    const CDbStatus status = db.Connect("SQLITE", c.text.c_str(), "tester", "Sekret-LLL-444");
    EXPECT_FALSE(status.Ok()) << c.text;
    const std::string text = status.Diag().sqlMsg.str();
    EXPECT_EQ(text, tolvex_test::Text(IDS_CONNECTION_STRING_UNCLOSED_BRACE, {c.key.c_str()})) << c.text;
    EXPECT_EQ(text.find("Sekret"), std::string::npos);
    EXPECT_EQ(text.find("Eigen"), std::string::npos);
  }
  // Nothing reached the driver: no database file of any name was made.
  std::set<std::string> made;
  if (DIR* folder = opendir(dir.Path().c_str())) {
    while (const dirent* entry = readdir(folder))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") made.insert(entry->d_name);
    closedir(folder);
  }
  EXPECT_EQ(made, std::set<std::string>());
  // Braces that close connect as before.
  const std::string closed = "DRIVER={" + std::string(OdbcTestEnv::kSqliteDriver) + "};DATABASE=" + database;
  CDbConnection db;
  EXPECT_TRUE(tolvex_test::Ok(db.Connect("SQLITE", closed.c_str(), "", "")));
}

TEST(ConnectionStringTest, SqliteWithoutADataSourceName) {
  const std::string dsn = OdbcTestEnv::Get().AddSqliteDsn();
  CDbConnection db;
  ASSERT_TRUE(tolvex_test::Ok(db.Connect("SQLITE", OdbcTestEnv::Get().ConnectionString(dsn).c_str(), "", "")));
  EXPECT_TRUE(tolvex_test::Ok(db.Execute("CREATE TABLE t (a INTEGER PRIMARY KEY)", TEXT_CODE_PAGE, true)));
  EXPECT_TRUE(tolvex_test::Ok(db.Execute("INSERT INTO t VALUES (1)", TEXT_CODE_PAGE, true)));
  EXPECT_EQ(db.Execute("INSERT INTO t VALUES (1)", TEXT_CODE_PAGE, true).Diag().sqlCode, db.duplicateKeyCode);
  OdbcSession session(dsn);
  EXPECT_EQ(session.Query("SELECT a FROM t"), (std::vector<Row>{{std::string("1")}}));
}

TEST(ConnectionStringTest, UnknownDriverLeavesTheDriverManagersMessage) {
  CDbConnection db;
  const CDbStatus status = db.Connect("SQLITE", "DRIVER={Tolvex No Such Driver};DATABASE=x", "u", "geheim");
  EXPECT_FALSE(status.Ok());
  const CString& message = status.Diag().sqlMsg;
  // unixODBC names the driver it could not load.
  EXPECT_NE(message.Find("Tolvex No Such Driver"), -1) << message.GetString();
  EXPECT_EQ(message.Find("geheim"), -1);
}

}  // namespace
