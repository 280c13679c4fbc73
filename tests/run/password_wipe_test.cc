// The password reaches SQLConnect and then nothing of it stays in memory: not in
// the installer's stack nodes, the run settings, the connection or any buffer a
// copy or a move left behind (freed blocks and dead stack frames included). The
// connect goes through a hook that checks the password it is given and connects
// to SQLite without it; the process's writable memory is searched afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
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

// The password the hook expects, shifted (memory_scan.h), and what it saw.
std::string expectedShifted;
bool passwordArrived = false;
size_t copiesAtFirstStatement = 0;
bool scannedAtFirstStatement = false;

SQLRETURN SQL_API ConnectWithoutPassword(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                                         SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT) {
  const std::string given = reinterpret_cast<const char*>(password);
  passwordArrived = Shift(given) == expectedShifted;
  explicit_bzero(const_cast<char*>(given.data()), given.size());
  return odbc::DriverManager().Connect(dbc, dsn, dsnLength, user, userLength,
                                       reinterpret_cast<SQLCHAR*>(const_cast<char*>("")), SQL_NTS);
}

// The script run's first statement: the connection is made, the run goes on.
SQLRETURN SQL_API ScanThenExecute(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  if (!scannedAtFirstStatement) {
    scannedAtFirstStatement = true;
    copiesAtFirstStatement = CountInMemory(expectedShifted);
  }
  return odbc::DriverManager().ExecDirect(statement, text, length);
}

class PasswordWipeTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    dsn_ = OdbcTestEnv::Get().AddSqliteDsn();
    // Made up at run time, so that no constant of the test holds it.
    std::string password;
    for (size_t i = 0; i < GetParam(); ++i) password += static_cast<char>('A' + (i * 7 + getpid()) % 26);
    expectedShifted = Shift(password + "!");
    explicit_bzero(password.data(), password.size());
    passwordArrived = scannedAtFirstStatement = false;
    copiesAtFirstStatement = 0;
    odbc::Calls().Connect = ConnectWithoutPassword;
    odbc::Calls().ExecDirect = ScanThenExecute;
  }
  void TearDown() override {
    odbc::Calls() = odbc::DriverManager();
  }

  // Pushes `parameters` as the installer does, the password (shifted in the
  // parameters' place `passwordIndex`) written straight into its node, calls
  // `function` and returns the result.
  std::string Call(decltype(&Tolvex) function, const std::vector<std::string>& parameters, size_t passwordIndex) {
    stack_t* top = nullptr;
    PushParameters(&top, kStringSize, {parameters.begin() + static_cast<std::ptrdiff_t>(passwordIndex) + 1, parameters.end()});
    char password[kStringSize] = {};
    Unshift(expectedShifted, password);
    PushNode(&top, kStringSize, std::string_view(password, expectedShifted.size()));
    explicit_bzero(password, sizeof password);
    PushParameters(&top, kStringSize, {parameters.begin(), parameters.begin() + static_cast<std::ptrdiff_t>(passwordIndex)});
    char variables[kStringSize * 25] = {};
    function(nullptr, kStringSize, variables, &top, nullptr);  // an old caller: no extra parameters
    const std::vector<std::string> left = TakeStack(&top, kStringSize);
    return left.empty() ? "" : left.front();
  }

  TempDir temp_;
  std::string dir_;
  std::string dsn_;
};

TEST_P(PasswordWipeTest, ScriptRunKeepsNoCopyOnceConnected) {
  const std::string script = dir_ + "/script.sql";
  ASSERT_TRUE(WriteFile(script, "CREATE TABLE w (a INTEGER);\n"));
  EXPECT_EQ(Call(Tolvex, {"SQLITE", dsn_, "", "", "", "0", script, dir_ + "/run.log", "0", "1"}, 3), "OK");
  EXPECT_TRUE(passwordArrived);
  ASSERT_TRUE(scannedAtFirstStatement);
  EXPECT_EQ(copiesAtFirstStatement, 0u);
  EXPECT_EQ(CountInMemory(expectedShifted), 0u);
}

TEST_P(PasswordWipeTest, ChecksumRunKeepsNoCopyOnceConnected) {
  const std::string base = dir_ + "/htdocs/varellion/varellion_php";
  temp_.MakeDir("htdocs/varellion/varellion_php");
  EXPECT_EQ(Call(FileCsm, {"SQLITE", dsn_, "", "", base, dir_ + "/run.log"}, 3), "OK");
  EXPECT_TRUE(passwordArrived);
  EXPECT_EQ(CountInMemory(expectedShifted), 0u);
}

TEST_P(PasswordWipeTest, RefusedConnectionKeepsNoCopy) {
  odbc::Calls().Connect = [](SQLHDBC dbc, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* password,
                             SQLSMALLINT) -> SQLRETURN {
    passwordArrived = Shift(reinterpret_cast<const char*>(password)) == expectedShifted;
    return odbc::DriverManager().Connect(dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>("NoSuchSource")),
                                         SQL_NTS, nullptr, 0, nullptr, 0);
  };
  const std::string script = dir_ + "/script.sql";
  ASSERT_TRUE(WriteFile(script, ""));
  EXPECT_EQ(Call(Tolvex, {"SQLITE", dsn_, "", "", "", "0", script, dir_ + "/run.log", "0", "1"}, 3),
            "ERROR: Funktion kann nicht durchgef\374hrt werde");
  EXPECT_TRUE(passwordArrived);
  EXPECT_EQ(CountInMemory(expectedShifted), 0u);
}

// A password short enough to live inside the text object (whose moves copy it)
// and one long enough for a buffer of its own (whose moves hand the buffer on).
INSTANTIATE_TEST_SUITE_P(ShortAndLong, PasswordWipeTest, ::testing::Values(size_t{9}, size_t{70}));

}  // namespace
