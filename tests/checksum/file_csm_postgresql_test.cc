// FileCsm end to end against the real PostgreSQL server of the test fixture
// ("POSTGRESQL"), through the real driver manager and psqlODBC, into the tables of
// examples/ddl/postgresql.sql. The server is shared with other tests: every tree
// lies below a directory whose name begins with "htdocs", so its program names
// begin with a prefix of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "checksum_test_support.h"
#include "odbc_test_env.h"

namespace {

using namespace checksum_test;
using tolvex_test::OdbcSession;
using tolvex_test::OdbcTestEnv;
using tolvex_test::PostgreSqlServer;

// A PostgreSQL string literal: quotes doubled (backslashes are plain characters).
std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += c;
    out += c;
  }
  return out + "'";
}

class FileCsmPostgreSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = PostgreSqlServer::FromFixture();
    ASSERT_TRUE(server.has_value()) << "no PostgreSQL: run through ctest (fixture \"postgresql\")";
    // The program names are the code page's bytes (Windows-1252): the driver passes
    // them on as they are (on Windows the driver manager converts them).
    dsn = OdbcTestEnv::Get().AddPostgreSqlDsn(*server, {"ConnSettings=SET client_encoding TO 'WIN1252'"});
    static int serial = 0;
    prefix = "htdocs" + std::to_string(getpid()) + "n" + std::to_string(++serial) + "w";
    base = prefix + "/htdocs/varellion/varellion_php";
    programPrefix = prefix + "\\htdocs\\varellion\\varellion_php\\";
  }

  std::vector<std::string> Run(const std::string& logFile) {
    return CallFileCsm({"postgresql", dsn, server->user, server->password, tree.Path(base), tree.Path(logFile)});
  }

  std::map<std::string, StatusRow> StatusRows() {
    OdbcSession session(dsn, server->user, server->password);
    return ReadStatusRows(session,
                          "SELECT CHKPRG, CHKSTA, CHKERF, CHKCHK, CHKDAT FROM ZEPHALIS.ZPH000CHK WHERE CHKPRG "
                          "LIKE '" +
                              prefix + "%'");
  }

  // Program -> the actions of its log rows, in the order written.
  std::map<std::string, std::vector<std::string>> LogRows() {
    OdbcSession session(dsn, server->user, server->password);
    return ReadLogRows(session, "SELECT LOGPRG, LOGIDE, LOGACT FROM ZEPHALIS.ZPH000LOG WHERE LOGPRG LIKE '" + prefix +
                                    "%' ORDER BY LOGDAT");
  }

  bool Exec(const std::string& sql) {
    OdbcSession session(dsn, server->user, server->password);
    const bool done = session.Exec(sql);
    EXPECT_EQ(session.Error(), "") << sql;
    return done;
  }

  std::optional<PostgreSqlServer> server;
  std::string dsn;
  std::string prefix;
  std::string base;
  std::string programPrefix;
  CTempTree tree;
};

TEST_F(FileCsmPostgreSqlTest, RecordsUpdatesAndMarksMissing) {
  const std::vector<std::string> recorded = WriteSampleTree(tree, base);
  std::vector<std::string> paths;
  for (const std::string& file : recorded) paths.push_back(tree.Path(base + "/" + file));
  const std::string missing = programPrefix + "gone.php";
  ASSERT_TRUE(Exec("INSERT INTO ZEPHALIS.ZPH000CHK (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES (" + Literal(missing) +
                   ", 1, 'OTHER', 'old')"));
  const auto expected = PythonDigests(paths);

  EXPECT_EQ(Run("first.log"), std::vector<std::string>{kResultOk});
  EXPECT_EQ(CallMessages(tree.Path("first.log")), RunLines(static_cast<int>(recorded.size())));
  auto status = StatusRows();
  std::map<std::string, std::string> checksums;
  for (const auto& [program, row] : status) {
    if (program == missing) continue;
    checksums[program] = row.checksum;
    EXPECT_EQ(row.status, "1") << program;
    EXPECT_EQ(row.recorder, "BREMKOL") << program;
  }
  EXPECT_EQ(checksums, expected);  // backslashes, quotes and letters outside ASCII intact
  EXPECT_EQ(status.at(missing).checksum, "old") << "a row of a program the walk never lists stays as it was";
  std::map<std::string, std::vector<std::string>> expectedLog;
  for (const auto& [program, checksum] : expected) expectedLog[program] = {"4"};
  EXPECT_EQ(LogRows(), expectedLog);

  // Second run: every row is updated, CHKDAT from the server's clock, nothing inserted.
  ASSERT_TRUE(
      Exec("UPDATE ZEPHALIS.ZPH000CHK SET CHKDAT = '2000-01-01 00:00:00', CHKCHK = 'stale' WHERE CHKPRG LIKE '" +
           prefix + "%' AND CHKPRG <> " + Literal(missing)));
  EXPECT_EQ(Run("second.log"), std::vector<std::string>{kResultOk});
  status = StatusRows();
  EXPECT_EQ(status.size(), expected.size() + 1);
  for (const auto& [program, row] : status) {
    if (program == missing) continue;
    EXPECT_NE(row.date.substr(0, 4), "2000") << program;
    EXPECT_EQ(row.checksum, expected.at(program)) << program;
  }
  for (const auto& [program, actions] : LogRows()) EXPECT_EQ(actions, (std::vector<std::string>{"4", "4"})) << program;
}

// Two runs at once over the same new tree: one run's status insert meets the
// other's row (SQLSTATE 23505, every error's native code being 1) and updates it
// instead. Both end "OK"; every file has one status row and one log row of each run.
TEST_F(FileCsmPostgreSqlTest, TwoRunsAtOnceBothSucceedWithEveryFileOnce) {
  const int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) tree.Write(base + "/f" + std::to_string(i) + ".php", std::to_string(i));
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> runs;
  for (int run = 0; run < 2; ++run) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(go[1]);
      char start;
      if (read(go[0], &start, 1) != 0) _exit(3);  // both begin when the parent closes the pipe
      _exit(Run("run" + std::to_string(run) + ".log") == std::vector<std::string>{kResultOk} ? 0 : 1);
    }
    runs.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t child : runs) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run did not end OK";
  }
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(CallMessages(tree.Path("run" + std::to_string(run) + ".log")), RunLines(kFiles)) << run;
  EXPECT_EQ(StatusRows().size(), static_cast<size_t>(kFiles));
  const auto log = LogRows();
  EXPECT_EQ(log.size(), static_cast<size_t>(kFiles));
  for (const auto& [program, actions] : log) EXPECT_EQ(actions, (std::vector<std::string>{"4", "4"})) << program;
}

}  // namespace
