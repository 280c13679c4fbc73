// FileCsm end to end, called as the installer calls it, against a real SQLite
// database through the real driver manager and driver ("SQLITE"), and against
// the scripted driver for the texts of "ORACLE" and "DB400".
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
  EXPECT_EQ(LogMessages(logPath), RunLines(static_cast<int>(recorded.size())));
}

TEST_F(FileCsmTest, ConnectionStringInPlaceOfTheDataSourceName) {
  const std::vector<std::string> recorded = WriteSampleTree(tree, kBase);
  EXPECT_EQ(Run(tree.Path(kBase), "SQLITE", env.ConnectionString(dsn)), std::vector<std::string>{kResultOk});
  std::map<std::string, std::string> checksums;
  for (const auto& [program, row] : StatusRows()) checksums[program] = row.checksum;
  EXPECT_EQ(checksums, Expected(recorded));
  EXPECT_EQ(LogMessages(logPath), RunLines(static_cast<int>(recorded.size())));
}

// The password would reach the driver inside the unclosed value, and its message.
TEST_F(FileCsmTest, ConnectionStringWithAnUnclosedBraceFailsWithoutShowingThePassword) {
  WriteSampleTree(tree, kBase);
  const std::string text = "DRIVER={" + std::string(OdbcTestEnv::kSqliteDriver) + ";DATABASE=" + tree.Path("a.db");
  EXPECT_EQ(CallFileCsm({"SQLITE", text, "tester", "Sekret-LLL-444", tree.Path(kBase), logPath}),
            std::vector<std::string>{kResultFailed});
  EXPECT_EQ(LogMessages(logPath),
            std::vector<std::string>{"Die Verbindungszeichenfolge ist fehlerhaft: die geschweifte Klammer nach "
                                     "'DRIVER=' wird nicht geschlossen; es wurde keine Verbindung versucht"});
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
  const std::string kCases[] = {
      tree.Path(base),                                // no trailing separator: one is appended
      tree.Path(base) + "/",                          // native separators
      tree.Internal(base) + "\\",                     // the system's separators
      tree.Path("htdocs/varellion") + "\\Varellion_PHP",  // mixed
  };
  for (const std::string& caseBase : kCases) {
    const std::string caseDsn = env.AddSqliteDsn();
    std::remove(logPath.c_str());
    EXPECT_EQ(Run(caseBase, "sqlite", caseDsn), std::vector<std::string>{kResultOk}) << caseBase;
    OdbcSession session(caseDsn);
    EXPECT_EQ(session.Query("SELECT CHKPRG FROM ZPH000CHK").size(), 2u) << caseBase;
    EXPECT_EQ(session.Query("SELECT CHKPRG FROM ZPH000CHK WHERE CHKPRG = 'htdocs\\varellion\\varellion_php\\lib\\b.php'")
                  .size(),
              1u)
        << caseBase;
    EXPECT_EQ(LogMessages(logPath), RunLines(2)) << caseBase;
  }
}

// A PHP directory that cannot be searched would record nothing, and an "OK"
// would hide that the installation is not where the script thinks.
TEST_F(FileCsmTest, BaseDirectoryThatIsMissingOrNoDirectoryFailsWithoutConnecting) {
  tree.Write("htdocs/varellion/file/varellion_php", "a file, not a directory");
  const ScriptedDsn scripted = env.AddScriptedDsn();
  struct Case {
    std::string base;
    std::string reason;
  };
  const Case kCases[] = {
      {tree.Path("htdocs/varellion/missing/varellion_php"), "No such file or directory"},
      {tree.Path("htdocs/varellion/file/varellion_php"), "Not a directory"},
  };
  for (const Case& c : kCases) {
    std::remove(logPath.c_str());
    EXPECT_EQ(Run(c.base, "ORACLE", scripted.name), std::vector<std::string>{kResultFailed}) << c.base;
    EXPECT_TRUE(scripted.Journal().empty()) << c.base;
    EXPECT_EQ(LogMessages(logPath), std::vector<std::string>{"Das Basisverzeichnis '" + c.base +
                                                             "' kann nicht durchsucht werden: " + c.reason});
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
  EXPECT_EQ(LogMessages(logPath), RunLines(0));
}

TEST_F(FileCsmTest, TreeOutsideTheWebTreeOrBelowAnExcludedWordRecordsNothing) {
  struct Case {
    std::string base;
    std::string word;  // the excluded word in the base directory's path; none for a tree outside the web tree
  };
  const Case kCases[] = {{"Temp/htdocs/varellion/varellion_php", "temp"},
                         {"htdocs/catalog/varellion/varellion_php", "log"},
                         {"web/Old/varellion_php", ""}};
  for (const Case& c : kCases) {
    tree.Write(c.base + "/index.php", "x");
    std::remove(logPath.c_str());
    EXPECT_EQ(Run(tree.Path(c.base)), std::vector<std::string>{kResultOk}) << c.base;
    std::vector<std::string> lines = RunLines(0);
    if (!c.word.empty())
      lines.insert(lines.begin(), "Der Pfad des Basisverzeichnisses '" + tree.Path(c.base) +
                                          "' enth\344lt das ausgeschlossene Wort '" + c.word +
                                          "': keine Datei wird erfasst");
    EXPECT_EQ(LogMessages(logPath), lines) << c.base;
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

// Files that vanish or become unreadable between the walk and their turn: the
// run is held in the open of one candidate (CFileGate) while they change.
TEST_F(FileCsmTest, CandidateThatVanishesDuringTheRunIsMissingAndOneUnreadableHasNoChecksum) {
  // The gate is there from the start, so that it comes early in the search
  // order of a small directory.
  tree.Write(kBase + "/gate.php", "gate");
  std::vector<std::string> victims;
  for (int i = 0; i < 10; ++i) {
    victims.push_back("victim" + std::to_string(i) + ".php");
    tree.Write(kBase + "/" + victims.back(), "content " + std::to_string(i));
  }
  EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultOk});
  ASSERT_EQ(StatusRows().size(), 11u);

  // A candidate without a status row, placed after the gate.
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
  ASSERT_GE(vanishing.size(), 2u) << "too few candidates after the gate in this directory's order";
  // The first of them becomes unreadable (a link loop), the others vanish, and so does the fresh one.
  const std::string unreadable = vanishing.front();
  vanishing.erase(vanishing.begin());

  const auto expectedBefore = Expected(before);
  WaitForNextSecond(std::time(nullptr));
  std::remove(logPath.c_str());
  CFileGate gate(tree.Path(kBase) + "/gate.php");
  gate.Hold([&] {
    tree.Remove(kBase + "/" + unreadable);
    tree.Symlink(unreadable, kBase + "/" + unreadable);
    for (const std::string& name : vanishing) tree.Remove(kBase + "/" + name);
    tree.Remove(kBase + "/" + fresh);
  });
  EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultOk});
  ASSERT_TRUE(gate.Join());
  EXPECT_EQ(LogMessages(logPath), RunLines(static_cast<int>(before.size()) + 2, static_cast<int>(vanishing.size()) + 1));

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

// A FIFO named like a script file would hold the run in its open for good, and
// a device is no file's content: both are read like an unreadable file.
TEST_F(FileCsmTest, OnlyRegularFilesAreReadAndNoneHoldsTheRun) {
  tree.Write(kBase + "/plain.php", "plain");
  const std::string fifo = tree.Path(kBase + "/pipe.php");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  tree.Symlink("pipe.php", kBase + "/pipelink.js");
  tree.Symlink("/dev/null", kBase + "/device.inc");
  const auto expected = Expected({"plain.php"});

  // Any open of the FIFO for reading is let through at once, and counted.
  std::atomic<bool> over{false};
  std::atomic<int> readers{0};
  std::thread watch([&] {
    while (!over) {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ++readers;
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto result = Run(tree.Path(kBase));
  over = true;
  watch.join();

  EXPECT_EQ(result, std::vector<std::string>{kResultOk});
  EXPECT_EQ(readers, 0) << "the run opened the FIFO";
  const auto status = StatusRows();
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(status.at(kProgramPrefix + "plain.php").checksum, expected.at(kProgramPrefix + "plain.php"));
  for (const char* name : {"pipe.php", "pipelink.js", "device.inc"}) {
    EXPECT_EQ(status.at(kProgramPrefix + name).status, "1") << name;
    EXPECT_EQ(status.at(kProgramPrefix + name).checksum, "") << name;
  }
  EXPECT_EQ(LogMessages(logPath), RunLines(4));
}

// Every candidate fails when the status table is missing: the first failures are
// logged in full, the rest counted, no log row tells of a status row that is not
// there, and the result says the work was lost.
TEST_F(FileCsmTest, MissingStatusTableIsLoggedAndFails) {
  const int kFiles = 25;
  for (int i = 0; i < kFiles; ++i) tree.Write(kBase + "/f" + std::to_string(i) + ".php", std::to_string(i));
  {
    OdbcSession session(dsn);
    ASSERT_TRUE(session.Exec("DROP TABLE ZPH000CHK"));
  }
  EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultFailed});
  EXPECT_TRUE(LogRows().empty());
  const std::vector<std::string> lines = LogMessages(logPath);
  ASSERT_EQ(lines.size(), 1u + 20u + 3u);
  EXPECT_EQ(lines.front(), kStartLine);
  const std::string failure = "Fehler bei der Erfassung von '" + kProgramPrefix;
  const std::string diagnostics = "': UpdateStatus fehlgeschlagen, SqlCode: 1, SqlState: HY000, SqlMsg: [SQLite]no such table: ZPH000CHK (1)";
  for (size_t i = 1; i <= 20; ++i) {
    EXPECT_EQ(lines[i].rfind(failure, 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(diagnostics), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines[21], "5 weitere Datenbankfehler wurden nicht einzeln protokolliert");
  EXPECT_EQ(lines[22], SummaryLine(0, 0, kFiles));
  EXPECT_EQ(lines[23], kEndLine);
}

// The last candidate in the walk's order, for a gate behind all others.
std::string LastInSearchOrder(const std::string& dir) {
  const std::vector<std::string> order = SearchOrder(dir);
  return order.empty() ? std::string() : order.back();
}

// On SQLite the rows of a run are one transaction: none is visible before the
// end, and a commit that fails takes all of them back.
TEST_F(FileCsmTest, SqliteRunIsOneTransaction) {
  for (int i = 0; i < 5; ++i) tree.Write(kBase + "/f" + std::to_string(i) + ".php", std::to_string(i));
  const std::string gated = LastInSearchOrder(tree.Path(kBase));
  ASSERT_FALSE(gated.empty());
  {
    CFileGate gate(tree.Path(kBase + "/" + gated));
    size_t visible = 99;
    gate.Hold([&] {
      OdbcSession reader(dsn);
      visible = reader.Query("SELECT CHKPRG FROM ZPH000CHK").size() + reader.Query("SELECT LOGPRG FROM ZPH000LOG").size();
    });
    EXPECT_EQ(Run(tree.Path(kBase)), std::vector<std::string>{kResultOk});
    ASSERT_TRUE(gate.Join());
    EXPECT_EQ(visible, 0u) << "rows of the run were committed before its end";
    EXPECT_EQ(StatusRows().size(), 5u);
    EXPECT_EQ(LogRows().size(), 5u);
  }

  // A reader that holds the database keeps the commit from getting through.
  const std::string lockedDsn = env.AddSqliteDsn({"Timeout=300"});
  std::remove(logPath.c_str());
  OdbcSession reader(lockedDsn);
  CFileGate gate(tree.Path(kBase + "/" + gated));
  gate.Hold([&] {
    reader.Exec("BEGIN");
    reader.Query("SELECT COUNT(*) FROM ZPH000CHK");
  });
  EXPECT_EQ(Run(tree.Path(kBase), "SQLITE", lockedDsn), std::vector<std::string>{kResultFailed});
  ASSERT_TRUE(gate.Join());
  EXPECT_TRUE(reader.Exec("COMMIT")) << reader.Error();
  OdbcSession check(lockedDsn);
  EXPECT_TRUE(check.Query("SELECT CHKPRG FROM ZPH000CHK").empty());
  EXPECT_TRUE(check.Query("SELECT LOGPRG FROM ZPH000LOG").empty());
  const std::vector<std::string> lines = LogMessages(logPath);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].rfind("Die Scriptpr\374fsummen konnten nicht festgeschrieben werden: Commit fehlgeschlagen, SqlCode: 5", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2], "Die Scriptpr\374fsummen wurden zur\374ckgenommen: nichts wurde gespeichert");
  EXPECT_EQ(lines[3], SummaryLine(0, 0, 5));
}

TEST_F(FileCsmTest, RecordsTheCandidatesAmongAHundredThousandFilesOfOneDirectory) {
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
  EXPECT_EQ(LogMessages(logPath), RunLines(0));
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
    const char* result;
    std::vector<std::string> lines;
  };
  const std::string lost = std::string("Fehler bei der Erfassung von '") + kProgramPrefix +
                           "a.php': InsertLog fehlgeschlagen, SqlCode: 1, SqlState: 23000, SqlMsg: " + kUnique;
  const Case kCases[] = {
      {2, 3, kResultOk, RunLines(1)},
      {0, static_cast<size_t>(CDbConnection::kLogInsertAttempts), kResultFailed,
       {kStartLine, lost, SummaryLine(0, 0, 1), kEndLine}},
  };
  for (const Case& c : kCases) {
    const ScriptedDsn scripted =
        env.AddScriptedDsn(ScriptedRules().OnPrefix(log, SQL_ERROR, 1, "23000", kUnique, c.collisions));
    std::remove(logPath.c_str());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CallFileCsm({"ORACLE", scripted.name, "u", "p", tree.Path(kBase), logPath}),
              std::vector<std::string>{c.result});
    EXPECT_EQ(LogMessages(logPath), c.lines);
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
  tree.Write("Katalog/" + kBase + "/a.php", "a");
  const ScriptedDsn rejecting =
      env.AddScriptedDsn(ScriptedRules()
                             .OnPrefix("UPDATE ZEPHALIS.ZPH000CHK", SQL_NO_DATA)
                             .OnPrefix("INSERT INTO ZEPHALIS.ZPH000CHK", SQL_ERROR, 942, "42S02",
                                       "ORA-00942: table or view does not exist"));
  struct Case {
    const char* name;
    std::vector<std::string> parameters;
    const char* result;
    int flag;
  } cases[] = {
      {"every file recorded", {"SQLITE", dsn, "", "", tree.Path(kBase), logPath}, kResultOk, 0},
      {"no PHP directory", {"SQLITE", dsn, "", "", tree.Path("htdocs"), logPath}, kResultFailed, 1},
      {"status row rejected", {"ORACLE", rejecting.name, "u", "p", tree.Path(kBase), logPath}, kResultFailed, 1},
      {"below an excluded word", {"SQLITE", dsn, "", "", tree.Path("Katalog/" + kBase), logPath}, kResultOk, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin::exec_flags_t flags{};
    plugin::extra_parameters extra{&flags, nullptr, nullptr, nullptr};
    EXPECT_EQ(CallFileCsm(c.parameters, 1024, &extra), std::vector<std::string>{c.result});
    EXPECT_EQ(flags.exec_error, c.flag);
  }
}

}  // namespace
