// FileCsm end to end, called as the installer calls it, against a real SQLite
// database through the real driver manager and driver ("SQLITE"), and against
// the scripted driver for the texts of "ORACLE" and "DB400".
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "checksum_test_support.h"
#include "db/db_connection.h"
#include "odbc_test_env.h"

namespace {

using namespace checksum_test;
using tolvex_test::JournalEntry;
using tolvex_test::OdbcSession;
using tolvex_test::OdbcTestEnv;
using tolvex_test::Row;
using tolvex_test::ScriptedDsn;
using tolvex_test::ScriptedRules;

const std::string kBase = "htdocs/varellion/varellion_php";
const std::string kProgramPrefix = "htdocs\\varellion\\varellion_php\\";
const std::string kZeroChecksum(32, '0');

std::string ProgramOf(std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', '\\');
  std::string lower;
  for (char c : relative) {
    const unsigned char u = static_cast<unsigned char>(c);
    lower += static_cast<char>((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7) ? u + 0x20 : u);
  }
  return kProgramPrefix + lower;
}

// Waits until the clock has passed `second`: log rows are keyed by the second
// they were written in.
void WaitForNextSecond(std::time_t second) {
  while (std::time(nullptr) <= second) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class FileCsmTest : public ::testing::Test {
 protected:
  std::vector<std::string> Run(const std::string& base, const std::string& type = "SQLITE",
                               const std::string& dataSource = "") {
    return CallFileCsm({type, dataSource.empty() ? dsn : dataSource, "", "", base, logPath});
  }

  std::map<std::string, StatusRow> StatusRows() {
    OdbcSession session(dsn);
    return ReadStatusRows(session, "SELECT CHKPRG, CHKSTA, CHKERF, CHKCHK, CHKDAT FROM ZPH000CHK");
  }

  // Program -> the actions of its log rows, in the order written.
  std::map<std::string, std::vector<std::string>> LogRows() {
    OdbcSession session(dsn);
    return ReadLogRows(session, "SELECT LOGPRG, LOGIDE, LOGACT FROM ZPH000LOG ORDER BY LOGDAT, rowid");
  }

  // Program -> checksum of the files below kBase, from Python's hashlib.
  std::map<std::string, std::string> Expected(const std::vector<std::string>& relativeFiles) {
    std::vector<std::string> paths;
    for (const std::string& file : relativeFiles) paths.push_back(tree.Path(kBase + "/" + file));
    return PythonDigests(paths);
  }

  OdbcTestEnv& env = OdbcTestEnv::Get();
  CTempTree tree;
  std::string dsn = env.AddSqliteDsn();
  std::string logPath = tree.Path("run.log");
};

TEST_F(FileCsmTest, RecordsEveryCandidateWithItsChecksumAndOneLogRow) {
  const std::vector<std::string> recorded = WriteSampleTree(tree, kBase);
  const auto expected = Expected(recorded);

  EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultOk});

  const auto status = StatusRows();
  std::map<std::string, std::string> checksums;
  for (const auto& [program, row] : status) {
    checksums[program] = row.checksum;
    EXPECT_EQ(row.status, "1") << program;
    EXPECT_EQ(row.recorder, "BREMKOL") << program;
    EXPECT_FALSE(row.date.empty()) << program;
  }
  EXPECT_EQ(checksums, expected);
  for (const std::string& file : recorded) EXPECT_TRUE(status.count(ProgramOf(file))) << file;

  std::map<std::string, std::vector<std::string>> expectedLog;
  for (const auto& [program, checksum] : expected) expectedLog[program] = {"4"};
  EXPECT_EQ(LogRows(), expectedLog);
  EXPECT_EQ(LogMessages(logPath), (std::vector<std::string>{kStartLine, kEndLine}));
}

TEST_F(FileCsmTest, KnownProgramIsUpdatedAndNewOneInserted) {
  tree.Write(kBase + "/known.php", "<?php // known\n");
  tree.Write(kBase + "/new.php", "<?php // new\n");
  {
    OdbcSession session(dsn);
    ASSERT_TRUE(session.Exec("INSERT INTO ZPH000CHK (CHKPRG, CHKSTA, CHKDAT, CHKERF, CHKCHK) VALUES ('" +
                             kProgramPrefix + "known.php', 2, '2000-01-01 00:00:00', 'OTHER', 'stale')"));
    // A program the walk does not list: the run never reads the table, so it stays.
    ASSERT_TRUE(session.Exec("INSERT INTO ZPH000CHK (CHKPRG, CHKSTA, CHKDAT, CHKERF, CHKCHK) VALUES ('" +
                             kProgramPrefix + "gone.php', 1, '2000-01-01 00:00:00', 'OTHER', 'kept')"));
  }
  const auto expected = Expected({"known.php", "new.php"});

  EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultOk});

  const auto status = StatusRows();
  ASSERT_EQ(status.size(), 3u);
  const StatusRow& known = status.at(kProgramPrefix + "known.php");
  EXPECT_EQ(known.status, "1");
  EXPECT_EQ(known.recorder, "BREMKOL");
  EXPECT_EQ(known.checksum, expected.at(kProgramPrefix + "known.php"));
  EXPECT_NE(known.date, "2000-01-01 00:00:00");  // set by the update from the database's clock
  EXPECT_EQ(status.at(kProgramPrefix + "new.php").checksum, expected.at(kProgramPrefix + "new.php"));
  const StatusRow& gone = status.at(kProgramPrefix + "gone.php");
  EXPECT_EQ(gone.checksum, "kept");
  EXPECT_EQ(gone.date, "2000-01-01 00:00:00");
  const auto log = LogRows();
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(log.at(kProgramPrefix + "known.php"), std::vector<std::string>{"4"});

  // A second run over the unchanged tree writes the same rows again: one update
  // each, no insert, one more log row each.
  WaitForNextSecond(std::time(nullptr));
  EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultOk});
  EXPECT_EQ(StatusRows().size(), 3u);
  EXPECT_EQ(LogRows().at(kProgramPrefix + "new.php"), (std::vector<std::string>{"4", "4"}));
}

// The base directory as the installer may spell it; the tree's directory is
// named Varellion_PHP.
TEST_F(FileCsmTest, BaseDirectoryCheckTakesAnyCaseAndEitherSeparator) {
  const std::string base = "htdocs/varellion/Varellion_PHP";
  tree.Write(base + "/a.php", "a");
  tree.Write(base + "/lib/b.php", "b");
  tree.Write("htdocs/varellion/file/varellion_php", "a file, not a directory");
  struct Case {
    std::string base;
    size_t recorded;
  };
  const Case kCases[] = {
      {tree.Path(base), 2},                        // no trailing separator: one is appended
      {tree.Path(base) + "/", 2},                  // native separators
      {tree.Internal(base) + "\\", 2},             // the system's separators
      {tree.Path("htdocs/varellion") + "\\Varellion_PHP", 2},  // mixed
      {tree.Path("htdocs/varellion/missing/varellion_php"), 0},  // passes, lists nothing
      {tree.Path("htdocs/varellion/file/varellion_php"), 0},     // a file: no search
  };
  for (const Case& c : kCases) {
    const std::string caseDsn = env.AddSqliteDsn();
    std::remove(logPath.c_str());
    EXPECT_EQ(Run(c.base, "sqlite", caseDsn), std::vector<std::string>{kResultOk}) << c.base;
    OdbcSession session(caseDsn);
    EXPECT_EQ(session.Query("SELECT CHKPRG FROM ZPH000CHK").size(), c.recorded) << c.base;
    if (c.recorded > 0) {
      EXPECT_EQ(session.Query("SELECT CHKPRG FROM ZPH000CHK WHERE CHKPRG = 'htdocs\\varellion\\varellion_php\\lib\\b.php'")
                    .size(),
                1u)
          << c.base;
    }
    EXPECT_EQ(LogMessages(logPath), (std::vector<std::string>{kStartLine, kEndLine})) << c.base;
  }
}

TEST_F(FileCsmTest, BaseDirectoryThatIsNotThePhpDirectoryFailsWithoutConnecting) {
  tree.Write(kBase + "/lib/a.php", "a");
  const ScriptedDsn scripted = env.AddScriptedDsn();
  const std::string kCases[] = {
      tree.Path(kBase + "/lib"),  // a directory below it
      tree.Path("htdocs/varellion"),
      tree.Path(kBase) + "x",
      "",  // becomes "\"
  };
  for (const std::string& base : kCases) {
    EXPECT_EQ(Run(base, "ORACLE", scripted.name), std::vector<std::string>{kResultFailed}) << base;
    EXPECT_TRUE(scripted.Journal().empty()) << base;
    EXPECT_FALSE(FileExists(logPath)) << base;
  }
  // Fewer than six parameters: the base directory reads as empty.
  EXPECT_EQ(CallFileCsm({"ORACLE", scripted.name, "user", "password"}), std::vector<std::string>{kResultFailed});
  EXPECT_TRUE(scripted.Journal().empty());
}

TEST_F(FileCsmTest, RelativePhpDirectoryPassesButRecordsNothing) {
  tree.Write(kBase + "/index.php", "x");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(tree.Path("htdocs/varellion").c_str()), 0);
  const auto result = Run("varellion_php");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(result, std::vector<std::string>{kResultOk});
  EXPECT_TRUE(StatusRows().empty());
  EXPECT_TRUE(LogRows().empty());
  EXPECT_EQ(LogMessages(logPath), (std::vector<std::string>{kStartLine, kEndLine}));
}

TEST_F(FileCsmTest, TreeOutsideTheWebTreeOrBelowAnExcludedWordRecordsNothing) {
  for (const std::string base : {"Temp/htdocs/varellion/varellion_php", "web/Old/varellion_php",
                                  "htdocs/catalog/varellion/varellion_php"}) {
    tree.Write(base + "/index.php", "x");
    EXPECT_EQ(Run(tree.Path(base)), std::vector<std::string>{kResultOk}) << base;
  }
  EXPECT_TRUE(StatusRows().empty());
  EXPECT_TRUE(LogRows().empty());
}

TEST_F(FileCsmTest, ProgramNameStartsAtTheFirstHtdocs) {
  const std::string base = "HTDOCS2/Web/htdocs/varellion/varellion_php";
  tree.Write(base + "/Lib/Db.php", "x");
  EXPECT_EQ(Run(tree.Path(base)), std::vector<std::string>{kResultOk});
  const auto status = StatusRows();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status.begin()->first, "htdocs2\\web\\htdocs\\varellion\\varellion_php\\lib\\db.php");
}

TEST_F(FileCsmTest, CandidateOfTooLongAPathIsRecordedAsMissing) {
  // The walk lists the file (its directory can be searched), the existence
  // test's 260-character limit does not let it count as present.
  const std::string prefix = tree.Internal(kBase) + "\\";
  const std::string dir = std::string(250 - prefix.size(), 'd');
  const std::string name = "long-name-of-a-script-file.php";
  tree.Write(kBase + "/" + dir + "/" + name, "x");
  tree.Write(kBase + "/short.php", "x");
  ASSERT_GE(prefix.size() + dir.size() + 1 + name.size(), 260u);
  const std::string program = ProgramOf(dir + "/" + name);
  {
    OdbcSession session(dsn);
    ASSERT_TRUE(session.Exec("INSERT INTO ZPH000CHK (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES ('" + program +
                             "', 1, 'OTHER', 'old')"));
  }
  EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultOk});
  const auto status = StatusRows();
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status.at(program).status, "2");
  EXPECT_EQ(status.at(program).checksum, kZeroChecksum);
  EXPECT_EQ(status.at(program).recorder, "BREMKOL");
  EXPECT_EQ(status.at(kProgramPrefix + "short.php").status, "1");
  const auto log = LogRows();
  EXPECT_EQ(log.at(program), std::vector<std::string>{"3"});
  EXPECT_EQ(log.at(kProgramPrefix + "short.php"), std::vector<std::string>{"4"});
}

// Files that vanish or become unreadable between the walk and their turn. A
// FIFO among the candidates holds the run while it is being digested: by then
// the walk is complete, and every candidate after the FIFO is yet to come.
class Gate {
 public:
  explicit Gate(std::string path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo " << path_;
  }

  // Opens the FIFO for writing as soon as the run opens it for reading, calls
  // `whileHeld`, then writes `content` and closes it, which lets the run go on.
  void Open(std::function<void()> whileHeld, std::string content) {
    thread_ = std::thread([this, whileHeld, content] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      int fd = -1;
      while ((fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      opened_ = fd >= 0;
      if (fd < 0) return;
      whileHeld();
      const int flags = fcntl(fd, F_GETFL);
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) opened_ = false;
      close(fd);
    });
  }
  bool Join() {
    thread_.join();
    return opened_;
  }

 private:
  std::string path_;
  std::thread thread_;
  std::atomic<bool> opened_{false};
};

// The names of a directory's entries in the order the system's search gives them.
std::vector<std::string> SearchOrder(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(d);
  }
  return names;
}

TEST_F(FileCsmTest, CandidateThatVanishesDuringTheRunIsMissingAndOneUnreadableHasNoChecksum) {
  // The FIFO is there from the start, so that it comes early in the search
  // order of a small directory; the first run only feeds it.
  tree.MakeDir(kBase);
  Gate gate(tree.Path(kBase) + "/gate.php");
  std::vector<std::string> victims;
  for (int i = 0; i < 10; ++i) {
    victims.push_back("victim" + std::to_string(i) + ".php");
    tree.Write(kBase + "/" + victims.back(), "content " + std::to_string(i));
  }
  gate.Open([] {}, "first");
  EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultOk});
  ASSERT_TRUE(gate.Join());
  ASSERT_EQ(StatusRows().size(), 11u);

  // A candidate without a status row, placed after the FIFO.
  std::string fresh;
  std::vector<std::string> order;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fresh = "fresh" + std::to_string(attempt) + ".php";
    tree.Write(kBase + "/" + fresh, "fresh");
    order = SearchOrder(tree.Path(kBase));
    const auto gateAt = std::find(order.begin(), order.end(), "gate.php");
    if (std::find(gateAt, order.end(), fresh) != order.end()) break;
    tree.Remove(kBase + "/" + fresh);
    fresh.clear();
  }
  ASSERT_FALSE(fresh.empty());
  const std::vector<std::string> after(std::find(order.begin(), order.end(), "gate.php") + 1, order.end());
  const std::vector<std::string> before(order.begin(), std::find(order.begin(), order.end(), "gate.php"));
  std::vector<std::string> vanishing;
  std::copy_if(after.begin(), after.end(), std::back_inserter(vanishing),
               [&](const std::string& name) { return name != fresh; });
  ASSERT_GE(vanishing.size(), 2u) << "too few candidates after the FIFO in this directory's order";
  // The first of them becomes unreadable (a link loop), the others vanish, and so does the fresh one.
  const std::string unreadable = vanishing.front();
  vanishing.erase(vanishing.begin());

  const auto expectedBefore = Expected(before);
  WaitForNextSecond(std::time(nullptr));
  gate.Open(
      [&] {
        tree.Remove(kBase + "/" + unreadable);
        tree.Symlink(unreadable, kBase + "/" + unreadable);
        for (const std::string& name : vanishing) tree.Remove(kBase + "/" + name);
        tree.Remove(kBase + "/" + fresh);
      },
      "second");
  EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultOk});
  ASSERT_TRUE(gate.Join());

  const auto status = StatusRows();
  const auto log = LogRows();
  EXPECT_EQ(status.size(), 11u);  // the fresh one got no row
  EXPECT_EQ(status.count(kProgramPrefix + fresh), 0u);
  EXPECT_EQ(log.at(kProgramPrefix + fresh), std::vector<std::string>{"3"});
  for (const std::string& name : vanishing) {
    const StatusRow& row = status.at(kProgramPrefix + name);
    EXPECT_EQ(row.status, "2") << name;
    EXPECT_EQ(row.checksum, kZeroChecksum) << name;
    EXPECT_EQ(log.at(kProgramPrefix + name), (std::vector<std::string>{"4", "3"})) << name;
  }
  EXPECT_EQ(status.at(kProgramPrefix + unreadable).status, "1");
  EXPECT_EQ(status.at(kProgramPrefix + unreadable).checksum, "");
  EXPECT_EQ(log.at(kProgramPrefix + unreadable), (std::vector<std::string>{"4", "4"}));
  for (const std::string& name : before) {
    EXPECT_EQ(status.at(kProgramPrefix + name).status, "1") << name;
    EXPECT_EQ(status.at(kProgramPrefix + name).checksum, expectedBefore.at(kProgramPrefix + name)) << name;
  }
  EXPECT_EQ(status.at(kProgramPrefix + "gate.php").status, "1");
}

TEST_F(FileCsmTest, HundredThousandFilesInOneDirectory) {
  const std::string dir = tree.Path(kBase);
  tree.MakeDir(kBase);
  std::vector<std::string> candidates;
  for (int i = 0; i < 100000; ++i) {
    const bool candidate = i % 1000 == 0;
    const std::string name = "f" + std::to_string(i) + (candidate ? ".php" : ".txt");
    const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, name.data(), name.size()), static_cast<ssize_t>(name.size()));
    close(fd);
    if (candidate) candidates.push_back(name);
  }
  EXPECT_EQ(Run(dir), std::vector<std::string>{kResultOk});
  const auto expected = Expected(candidates);
  std::map<std::string, std::string> checksums;
  for (const auto& [program, row] : StatusRows()) checksums[program] = row.checksum;
  EXPECT_EQ(checksums, expected);
  EXPECT_EQ(LogRows().size(), candidates.size());
}

TEST_F(FileCsmTest, UnknownDatabaseTypeIsLoggedAndFails) {
  tree.Write(kBase + "/a.php", "x");
  EXPECT_EQ(Run(tree.Path(kBase), "postgres"), std::vector<std::string>{kResultFailed});
  EXPECT_EQ(LogMessages(logPath), std::vector<std::string>{"Unsupported database type: POSTGRES"});
}

// ---- The scripted driver: what reaches the database ---------------------------

// The executed statements of a journal: the text and its bound values.
std::vector<std::vector<std::string>> Executed(const ScriptedDsn& dsn) {
  std::vector<std::vector<std::string>> executed;
  for (const JournalEntry& entry : dsn.Journal()) {
    if (entry[0] == "SQLExecDirect" || entry[0] == "SQLExecute")
      executed.push_back(std::vector<std::string>(entry.begin() + 1, entry.end()));
  }
  return executed;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST_F(FileCsmTest, OracleAndDb400TextsAndOneCommitAtTheEnd) {
  tree.Write(kBase + "/first.php", "first");
  tree.Write(kBase + "/o'second.php", "second");
  const auto expected = Expected({"first.php", "o'second.php"});
  const std::string insert = "INSERT INTO ZEPHALIS.ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES   (?, 1, ?, ?)";
  const std::string log = "INSERT INTO ZEPHALIS.ZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (?, ?, ?)";
  struct Case {
    const char* type;
    const char* clock;
  };
  for (const Case c : {Case{"ORACLE", "sysdate"}, Case{"DB400", "CURRENT_TIMESTAMP"}}) {
    // The first file's update finds no row, the second's finds one.
    const ScriptedDsn scripted =
        env.AddScriptedDsn(ScriptedRules().OnPrefix("UPDATE ZEPHALIS.ZPH000CHK", SQL_NO_DATA, 0, "", "", 1));
    EXPECT_EQ(CallFileCsm({c.type, scripted.name, "user", "secret", tree.Path(kBase), logPath}),
              std::vector<std::string>{kResultOk});

    const std::string update = std::string("UPDATE ZEPHALIS.ZPH000CHK SET CHKSTA = ?,     CHKDAT = ") + c.clock +
                               ",     CHKERF = ?,     CHKCHK = ? WHERE CHKPRG = ?";
    std::vector<std::vector<std::string>> wanted;
    bool first = true;
    for (const std::string& file : SearchOrder(tree.Path(kBase))) {
      const std::string program = kProgramPrefix + file;
      const std::string checksum = expected.at(program);
      wanted.push_back({update, "1", "'BREMKOL'", Quoted(checksum), Quoted(program)});
      if (first) wanted.push_back({insert, Quoted(program), "'BREMKOL'", Quoted(checksum)});
      wanted.push_back({log, "'00000'", Quoted(program), "'4'"});
      first = false;
    }
    wanted.push_back({"COMMIT"});
    EXPECT_EQ(Executed(scripted), wanted) << c.type;
    EXPECT_EQ(scripted.Calls("SQLConnect").at(0), (JournalEntry{"SQLConnect", scripted.name, "user", "secret"}));
  }
}

TEST_F(FileCsmTest, EmptyTreeCommitsOnce) {
  tree.MakeDir(kBase + "/empty");
  tree.Write(kBase + "/README", "no script here");
  const ScriptedDsn scripted = env.AddScriptedDsn();
  EXPECT_EQ(CallFileCsm({"ORACLE", scripted.name, "u", "p", tree.Path(kBase), logPath}),
            std::vector<std::string>{kResultOk});
  EXPECT_EQ(Executed(scripted), std::vector<std::vector<std::string>>{{"COMMIT"}});
  EXPECT_EQ(LogMessages(logPath), (std::vector<std::string>{kStartLine, kEndLine}));
  // The connection is closed after the run.
  EXPECT_EQ(scripted.Calls("SQLDisconnect").size(), 1u);
}

TEST_F(FileCsmTest, CollidingLogRowIsTriedAgainASecondLaterAndNotForever) {
  tree.Write(kBase + "/a.php", "a");
  const std::string log = "INSERT INTO ZEPHALIS.ZPH000LOG";
  const char* kUnique = "ORA-00001: unique constraint (ZEPHALIS.PK_ZPH000LOG) violated";
  struct Case {
    int collisions;  // 0: every attempt collides
    size_t attempts;
  };
  for (const Case c : {Case{2, 3}, Case{0, static_cast<size_t>(CDbConnection::kLogInsertAttempts)}}) {
    const ScriptedDsn scripted =
        env.AddScriptedDsn(ScriptedRules().OnPrefix(log, SQL_ERROR, 1, "23000", kUnique, c.collisions));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CallFileCsm({"ORACLE", scripted.name, "u", "p", tree.Path(kBase), logPath}),
              std::vector<std::string>{kResultOk});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t attempts = 0;
    for (const auto& statement : Executed(scripted)) attempts += statement[0].rfind(log, 0) == 0 ? 1 : 0;
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_GE(seconds, 0.99 * static_cast<double>(c.attempts - 1));  // a second between attempts
    EXPECT_EQ(Executed(scripted).back(), std::vector<std::string>{"COMMIT"});
  }
}

// The installer's script learns through IfErrors that files were not recorded.
TEST_F(FileCsmTest, TheErrorFlagIsSetWhenFilesWereNotRecorded) {
  tree.Write(kBase + "/a.php", "a");
  const ScriptedDsn rejecting =
      env.AddScriptedDsn(ScriptedRules()
                             .OnPrefix("UPDATE ZEPHALIS.ZPH000CHK", SQL_NO_DATA)
                             .OnPrefix("INSERT INTO ZEPHALIS.ZPH000CHK", SQL_ERROR, 942, "42S02",
                                       "ORA-00942: table or view does not exist"));
  struct Case {
    const char* name;
    std::vector<std::string> parameters;
    int flag;
  } cases[] = {
      {"every file recorded", {"SQLITE", dsn, "", "", tree.Path(kBase), logPath}, 0},
      {"no PHP directory", {"SQLITE", dsn, "", "", tree.Path("htdocs"), logPath}, 1},
      {"status row rejected", {"ORACLE", rejecting.name, "u", "p", tree.Path(kBase), logPath}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin::exec_flags_t flags{};
    plugin::extra_parameters extra{&flags, nullptr, nullptr, nullptr};
    const std::vector<std::string> left = CallFileCsm(c.parameters, 1024, &extra);
    EXPECT_EQ(flags.exec_error, c.flag);
    if (c.flag == 0) {
      EXPECT_EQ(left, std::vector<std::string>{kResultOk});
    }
  }
}

}  // namespace
