// The password reaches the driver and then nothing of it stays in memory: not in
// the installer's stack nodes, the run settings, the connection, the connection
// string built from it or any buffer a copy, a move or a string's growth left
// behind (freed blocks and dead stack frames included). The password comes as
// the password parameter (for a data source name or added to a connection
// string) or inside the data source text itself ("...;PWD=secret"). The connect
// goes through a hook that checks the password it is given and connects without
// it; the process's writable memory is searched afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/odbc_api.h"
#include "entry/stack.h"
#include "memory_scan.h"
#include "odbc_test_env.h"
#include "plugin_stack.h"
#include "test_files.h"
#include "platform/platform.h"
#include "platform/window.h"

extern "C" void Tolvex(WindowHandle parentWindow, int stringSize, char* variables, plugin::stack_t** stackTop,
                       plugin::extra_parameters* extra);
extern "C" void FileCsm(WindowHandle parentWindow, int stringSize, char* variables, plugin::stack_t** stackTop,
                        plugin::extra_parameters* extra);

namespace {

using namespace tolvex_test;
using plugin::stack_t;

constexpr int kStringSize = 1024;
const char kFailed[] = "ERROR: Funktion kann nicht durchgef\374hrt werde";

// The password the hooks expect, shifted (memory_scan.h), what they connect with
// in its place, and what they saw.
std::string expectedShifted;
std::string realPassword;
bool refuse = false;
bool passwordArrived = false;
size_t copiesAtFirstStatement = 0;
bool scannedAtFirstStatement = false;

// Where the password is in `text`, found without a copy of it; npos when absent.
size_t FindPassword(std::string_view text) {
  for (size_t at = 0; at + expectedShifted.size() <= text.size(); ++at) {
    size_t matched = 0;
    while (matched < expectedShifted.size() && static_cast<char>(text[at + matched] + 1) == expectedShifted[matched])
      ++matched;
    if (matched == expectedShifted.size()) return at;
  }
  return std::string_view::npos;
}

SQLCHAR* Text(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }

SQLRETURN SQL_API ConnectWithoutPassword(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                                         SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT) {
  const std::string_view given = reinterpret_cast<const char*>(password);
  passwordArrived = given.size() == expectedShifted.size() && FindPassword(given) == 0;
  if (refuse) return odbc::DriverManager().Connect(dbc, Text("NoSuchSource"), SQL_NTS, nullptr, 0, nullptr, 0);
  return odbc::DriverManager().Connect(dbc, dsn, dsnLength, user, userLength, Text(realPassword), SQL_NTS);
}

// The string the driver gets has the real password where the one under test
// stood; the hook's own texts never hold the latter.
SQLRETURN SQL_API DriverConnectWithoutPassword(SQLHDBC dbc, SQLHWND window, SQLCHAR* text, SQLSMALLINT, SQLCHAR* out,
                                               SQLSMALLINT outSize, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  const std::string_view given = reinterpret_cast<const char*>(text);
  const size_t at = FindPassword(given);
  passwordArrived = at != std::string_view::npos && at >= 4 && given.substr(at - 4, 4) == "PWD=";
  const std::string real = refuse             ? std::string("DRIVER={Tolvex No Such Driver}")
                           : !passwordArrived ? std::string(given)
                                              : std::string(given.substr(0, at)) + realPassword +
                                                    std::string(given.substr(at + expectedShifted.size()));
  return odbc::DriverManager().DriverConnect(dbc, window, Text(real), SQL_NTS, out, outSize, outLength, completion);
}

// The script run's first statement: the connection is made, the run goes on.
SQLRETURN SQL_API ScanThenExecute(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  if (!scannedAtFirstStatement) {
    scannedAtFirstStatement = true;
    copiesAtFirstStatement = CountInMemory(expectedShifted);
  }
  return odbc::DriverManager().ExecDirect(statement, text, length);
}

enum class Function { Tolvex, FileCsm };
enum class Database { Sqlite, MariaDb, PostgreSql };
// Where the password comes from: the password parameter with a data source
// name, the same added to a connection string, or the data source text.
enum class Source { PasswordParameter, AddedToString, InDataSource };

struct WipeCase {
  const char* name;
  Function function;
  Database database;
  Source source;
  bool refused;
};
void PrintTo(const WipeCase& c, std::ostream* out) { *out << c.name; }

const WipeCase kCases[] = {
    {"ScriptRun", Function::Tolvex, Database::Sqlite, Source::PasswordParameter, false},
    {"ChecksumRun", Function::FileCsm, Database::Sqlite, Source::PasswordParameter, false},
    {"RefusedScriptRun", Function::Tolvex, Database::Sqlite, Source::PasswordParameter, true},
    {"ScriptRunAddedToString", Function::Tolvex, Database::Sqlite, Source::AddedToString, false},
    {"ChecksumRunAddedToString", Function::FileCsm, Database::Sqlite, Source::AddedToString, false},
    {"RefusedScriptRunAddedToString", Function::Tolvex, Database::Sqlite, Source::AddedToString, true},
    {"ScriptRunInDataSource", Function::Tolvex, Database::Sqlite, Source::InDataSource, false},
    {"ChecksumRunInDataSource", Function::FileCsm, Database::Sqlite, Source::InDataSource, false},
    {"RefusedChecksumRunInDataSource", Function::FileCsm, Database::Sqlite, Source::InDataSource, true},
    {"MariaDbScriptRunInDataSource", Function::Tolvex, Database::MariaDb, Source::InDataSource, false},
    {"MariaDbChecksumRunAddedToString", Function::FileCsm, Database::MariaDb, Source::AddedToString, false},
    {"MariaDbScriptRun", Function::Tolvex, Database::MariaDb, Source::PasswordParameter, false},
    // A data source name goes to psqlODBC as a connection string with the password in it.
    {"PostgreSqlScriptRun", Function::Tolvex, Database::PostgreSql, Source::PasswordParameter, false},
    {"PostgreSqlChecksumRunInDataSource", Function::FileCsm, Database::PostgreSql, Source::InDataSource, false},
};

class PasswordWipeTest : public ::testing::TestWithParam<std::tuple<WipeCase, size_t>> {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    // Made up at run time and held only shifted, so that no constant and no
    // temporary of the test holds it.
    expectedShifted.clear();
    for (size_t i = 0; i < std::get<1>(GetParam()); ++i)
      expectedShifted += static_cast<char>('A' + (i * 7 + getpid()) % 26 + 1);
    expectedShifted += static_cast<char>('!' + 1);
    passwordArrived = scannedAtFirstStatement = false;
    copiesAtFirstStatement = 0;
    refuse = std::get<0>(GetParam()).refused;
    odbc::Calls().Connect = ConnectWithoutPassword;
    odbc::Calls().DriverConnect = DriverConnectWithoutPassword;
    odbc::Calls().ExecDirect = ScanThenExecute;
  }
  void TearDown() override { odbc::Calls() = odbc::DriverManager(); }

  // Pushes `parameters` as the installer does, the password written straight
  // into the node of parameter `passwordIndex`, after that parameter's text;
  // calls `function` and returns the result.
  std::string Call(decltype(&Tolvex) function, const std::vector<std::string>& parameters, size_t passwordIndex) {
    stack_t* top = nullptr;
    const auto at = [&parameters](size_t index) { return parameters.begin() + static_cast<std::ptrdiff_t>(index); };
    PushParameters(&top, kStringSize, {at(passwordIndex + 1), parameters.end()});
    char node[kStringSize] = {};
    const std::string& before = parameters[passwordIndex];
    std::memcpy(node, before.data(), before.size());
    Unshift(expectedShifted, node + before.size());
    PushNode(&top, kStringSize, std::string_view(node, before.size() + expectedShifted.size()));
    explicit_bzero(node, sizeof node);
    PushParameters(&top, kStringSize, {parameters.begin(), at(passwordIndex)});
    char variables[kStringSize * 25] = {};
    function(nullptr, kStringSize, variables, &top, nullptr);  // an old caller: no extra parameters
    const std::vector<std::string> left = TakeStack(&top, kStringSize);
    return left.empty() ? "" : left.front();
  }

  TempDir temp_;
  std::string dir_;
};

TEST_P(PasswordWipeTest, NoCopyOnceConnected) {
  const WipeCase& c = std::get<0>(GetParam());
  std::string dbType = "SQLITE";
  std::string dsn;
  std::string user;
  realPassword.clear();
  if (c.database == Database::MariaDb) {
    const std::optional<MariaDbServer> server = MariaDbServer::FromFixture();
    ASSERT_TRUE(server) << "no MariaDB server: run this test through ctest (fixture \"mariadb\")";
    dbType = "MYSQL";
    dsn = OdbcTestEnv::Get().AddMariaDbDsn(*server);
    user = server->user;
    realPassword = server->password;
  } else if (c.database == Database::PostgreSql) {
    const std::optional<PostgreSqlServer> server = PostgreSqlServer::FromFixture();
    ASSERT_TRUE(server) << "no PostgreSQL server: run this test through ctest (fixture \"postgresql\")";
    dbType = "POSTGRESQL";
    dsn = OdbcTestEnv::Get().AddPostgreSqlDsn(*server);
    user = server->user;
    realPassword = server->password;
  } else {
    dsn = OdbcTestEnv::Get().AddSqliteDsn();
  }
  // The data source and the text the password follows in its node.
  std::string dataSource = dsn;
  std::string passwordBefore;
  if (c.source != Source::PasswordParameter) dataSource = OdbcTestEnv::Get().ConnectionString(dsn);
  if (c.source == Source::InDataSource) passwordBefore = dataSource + ";PWD=";

  std::string result;
  if (c.function == Function::Tolvex) {
    const std::string script = dir_ + "/script.sql";
    ASSERT_TRUE(WriteFile(script, "SELECT 1;\n"));
    std::vector<std::string> parameters = {dbType, dataSource, user, "", "", "0", script, dir_ + "/run.log", "0", "1"};
    size_t passwordIndex = 3;
    if (c.source == Source::InDataSource) parameters[passwordIndex = 1] = passwordBefore;
    result = Call(Tolvex, parameters, passwordIndex);
    if (!c.refused) {
      ASSERT_TRUE(scannedAtFirstStatement);
      EXPECT_EQ(copiesAtFirstStatement, 0u) << "while the script runs";
    }
  } else {
    const std::string base = dir_ + "/htdocs/varellion/varellion_php";
    temp_.MakeDir("htdocs/varellion/varellion_php");
    std::vector<std::string> parameters = {dbType, dataSource, user, "", base, dir_ + "/run.log"};
    size_t passwordIndex = 3;
    if (c.source == Source::InDataSource) parameters[passwordIndex = 1] = passwordBefore;
    result = Call(FileCsm, parameters, passwordIndex);
  }
  EXPECT_EQ(result, c.refused ? kFailed : "OK");
  EXPECT_TRUE(passwordArrived);
  EXPECT_EQ(CountInMemory(expectedShifted), 0u) << "once the call has returned";
}

// A password short enough to live inside the text object (whose moves copy it)
// and one long enough for a buffer of its own (whose moves hand the buffer on).
INSTANTIATE_TEST_SUITE_P(Sources, PasswordWipeTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(size_t{9}, size_t{70})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
