// The run log on real files: the entry formats byte for byte, the time stamp,
// appending to what is there, and paths that cannot be written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log/run_log.h"
#include "platform/env.h"
#include "platform/platform.h"
#include "run_log_reader.h"
#include "res/resource.h"
#include "test_files.h"
#include "texts.h"

namespace {

using tolvex_test::Text;

namespace fs = std::filesystem;

// A local time as the conversion fills it (month from 1, full year).
std::tm LocalTimeOf(int day, int month, int year, int hour, int minute, int second) {
  std::tm local{};
  local.tm_mday = day;
  local.tm_mon = month - 1;
  local.tm_year = year - 1900;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return local;
}

// A clock that stands still at 24.12.1999 23:59:58.
class StoppedClock : public platform::EnvWrapper {
 public:
  std::time_t CurrentTime() override { return 1; }
  std::tm LocalTime(std::time_t) override { return LocalTimeOf(24, 12, 1999, 23, 59, 58); }
};
constexpr char kStoppedStamp[] = "24.12.1999 23:59:58 ";

class RunLogTest : public ::testing::Test {
 protected:
  static std::string Read(const std::string& path) { return tolvex_test::ReadFile(path); }
  static void Write(const std::string& path, const std::string& content) { tolvex_test::WriteFile(path, content); }

  // Splits off the leading time stamp of an entry written on `clock_`.
  static std::string WithoutStamp(const std::string& entry) {
    EXPECT_EQ(entry.substr(0, 20), kStoppedStamp) << entry;
    return entry.substr(20);
  }

  StoppedClock clock_;
  tolvex_test::TempDir tempDir_;
  fs::path dir_ = tempDir_.Path();
  std::string path_ = tempDir_.Path("run.log");
};

CScriptStatement FailedStatement() {
  CScriptStatement statement;
  statement.line = 12;
  statement.text = "drop table old_data";
  statement.execText = "DROP TABLE old_data";
  statement.sqlCode = -204;
  statement.sqlState = "42704";
  statement.sqlMsg = "OLD_DATA ist kein definierter Name.";
  return statement;
}

TEST(RunLogStamp, FormatsDayMonthYearTime) {
  EXPECT_EQ(CRunLog::TimeStamp(LocalTimeOf(3, 1, 2010, 9, 5, 7)), "03.01.2010 09:05:07 ");
  EXPECT_EQ(CRunLog::TimeStamp(LocalTimeOf(31, 12, 1999, 23, 59, 59)), "31.12.1999 23:59:59 ");
}

TEST_F(RunLogTest, TimeStampIsTheLocalTimeOfTheEnvsClock) {
  CRunLog log(path_.c_str(), &clock_);
  EXPECT_EQ(log.TimeStamp().str(), kStoppedStamp);
}

TEST_F(RunLogTest, FirstEntryCreatesTheFile) {
  ASSERT_FALSE(fs::exists(path_));
  CRunLog log(path_.c_str(), &clock_);
  log.WriteLine("Tolvex gestartet...");
  EXPECT_EQ(WithoutStamp(Read(path_)), "Tolvex gestartet...\r\n");
}

TEST_F(RunLogTest, AppendsAfterTheLastByte) {
  Write(path_, "earlier installation\r\nno line end");
  {
    CRunLog first(path_.c_str(), &clock_);
    first.WriteLine("eins");
  }
  CRunLog second(path_.c_str(), &clock_);
  second.WriteLine("zwei");
  const std::string content = Read(path_);
  const std::string old = "earlier installation\r\nno line end";
  ASSERT_EQ(content.substr(0, old.size()), old);
  const std::string rest = WithoutStamp(content.substr(old.size()));
  ASSERT_EQ(rest.substr(0, 6), "eins\r\n");
  EXPECT_EQ(WithoutStamp(rest.substr(6)), "zwei\r\n");
}

// The error entry names the line; the correction entry was executed by the user and
// carries the correction's own codes.
TEST_F(RunLogTest, StatementEntriesHoldTheStatementAndItsCodes) {
  CScriptStatement corrected = FailedStatement();
  corrected.sqlCode = 0;
  corrected.sqlState = "";
  corrected.sqlMsg = "";
  const struct {
    CScriptStatement statement;
    int type;
    std::string entry;
  } cases[] = {
      {FailedStatement(), LOG_ERROR,
       Text(IDS_LOG_ERROR_HEAD, {"12"}) + "\r\n" + Text(IDS_LOG_STATEMENT, {"DROP TABLE old_data"}) + "\r\n" +
           Text(IDS_LOG_CODES, {"-204", "42704"}) + "\r\n" +
           Text(IDS_LOG_MESSAGE, {"OLD_DATA ist kein definierter Name."}) + "\r\n"},
      {corrected, LOG_CORRECTION,
       Text(IDS_LOG_CORRECTION_HEAD) + "\r\n" + Text(IDS_LOG_STATEMENT, {"DROP TABLE old_data"}) + "\r\n" +
           Text(IDS_LOG_CODES, {"0", ""}) + "\r\n" + Text(IDS_LOG_MESSAGE, {""}) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    std::remove(path_.c_str());
    CRunLog log(path_.c_str(), &clock_);
    log.WriteStatement(&c.statement, c.type);
    EXPECT_EQ(WithoutStamp(Read(path_)), c.entry);
  }
}

TEST_F(RunLogTest, LineBreaksInTextsBecomeCrLf) {
  CRunLog log(path_.c_str(), &clock_);
  CScriptStatement statement = FailedStatement();
  statement.line = 3;
  statement.execText = "SELECT a,\r\nb FROM t WHERE c = 'x\ny'";
  statement.sqlCode = INT_MIN;
  statement.sqlMsg = "erste Zeile\nzweite Zeile \374";
  log.WriteStatement(&statement, LOG_ERROR);
  EXPECT_EQ(WithoutStamp(Read(path_)), Text(IDS_LOG_ERROR_HEAD, {"3"}) + "\r\n" +
                                           Text(IDS_LOG_STATEMENT, {"SELECT a,\r\r\nb FROM t WHERE c = 'x\r\ny'"}) +
                                           "\r\n" + Text(IDS_LOG_CODES, {"-2147483648", "42704"}) + "\r\n" +
                                           Text(IDS_LOG_MESSAGE, {"erste Zeile\r\nzweite Zeile \374"}) + "\r\n");
}

// A UTF-8 statement is cut before a character that would cross the bound, never
// inside its bytes.
TEST_F(RunLogTest, LongUtf8StatementIsCutBetweenCharacters) {
  constexpr size_t kBound = CRunLog::kLoggedStatementBytes;
  const std::string start(kBound - 1, 'a');
  const std::string text = start + "\xC3\xBC" + std::string(10, 'b');  // "ü" across the bound
  EXPECT_EQ(
      CRunLog::LoggedStatement(text, TEXT_UTF8).str(),
      start + "\n  -- " +
          Text(IDS_STATEMENT_SHORTENED, {std::to_string(text.size()).c_str(), std::to_string(kBound - 1).c_str()}));
}

// A statement up to the bound is logged whole; a longer one with its start and its
// length, in error and correction entries alike.
TEST_F(RunLogTest, StatementLongerThanTheBoundIsLoggedWithItsStartAndLength) {
  constexpr size_t kBound = CRunLog::kLoggedStatementBytes;
  struct Case {
    const char* name;
    size_t length;
    int kind;
    bool cut;
  } cases[] = {
      {"at the bound", kBound, LOG_ERROR, false},
      {"one byte more", kBound + 1, LOG_ERROR, true},
      {"a correction", 3 * kBound, LOG_CORRECTION, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path_.c_str());
    CScriptStatement statement = FailedStatement();
    statement.execText = std::string(c.length - 1, 'a') + "z";
    CRunLog log(path_.c_str());
    log.WriteStatement(&statement, c.kind);
    const std::vector<std::string> lines = tolvex_test::RunLogTexts(path_);
    ASSERT_EQ(lines.size(), c.cut ? 5u : 4u);
    const std::string shown = c.cut ? std::string(kBound, 'a') : statement.execText.str();
    EXPECT_EQ(lines[1], "  -- " + shown);
    if (c.cut) {
      EXPECT_EQ(lines[2], "  -- " + Text(IDS_STATEMENT_SHORTENED, {std::to_string(c.length).c_str(), "65536"}));
    }
    EXPECT_EQ(lines[c.cut ? 3 : 2], "  -- SqlCode: -204, SqlState: 42704");
  }
}

// The log's path replaced between two entries: a hard link to another file, or
// another file moved there, is not written through, and nothing more is written;
// a log removed meanwhile is made anew.
TEST_F(RunLogTest, AFileSwappedInForTheLogIsNotWrittenThrough) {
  const std::string victim = tempDir_.Path("victim");
  const std::string anew = std::string(kStoppedStamp) + "zweite\r\n" + kStoppedStamp + "dritte\r\n";
  struct Case {
    const char* name;
    std::function<void()> swap;
    bool written;
  } cases[] = {
      {"hard link", [&] { fs::remove(path_), fs::create_hard_link(victim, path_); }, false},
      {"file moved in its place", [&] { fs::copy_file(victim, path_ + ".new"), fs::rename(path_ + ".new", path_); },
       false},
      {"log removed", [&] { fs::remove(path_); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(victim, "secret\n");
    fs::remove(path_);
    CRunLog log(path_.c_str(), &clock_);
    log.WriteLine("erste");
    c.swap();
    log.WriteLine("zweite");
    log.WriteLine("dritte");
    EXPECT_EQ(Read(victim), "secret\n");
    EXPECT_EQ(log.EntryLost(), !c.written);
    EXPECT_EQ(Read(path_), c.written ? anew : "secret\n");
  }
}

// Control bytes reach the file as "\xNN"; tabs, line ends and letters of other
// alphabets stay as they are.
TEST_F(RunLogTest, ControlBytesAreEscaped) {
  CRunLog log(path_.c_str(), &clock_);
  log.WriteLine(CString(std::string("a\0b\x1b[2Jc\td\x7f\xfc", 12)));
  EXPECT_EQ(WithoutStamp(Read(path_)), "a\\x00b\\x1B[2Jc\td\\x7F\xfc\r\n");
}

TEST_F(RunLogTest, UnknownKindWritesNothing) {
  CRunLog log(path_.c_str());
  const CScriptStatement statement = FailedStatement();
  log.WriteStatement(&statement, 0);
  log.WriteStatement(&statement, 3);
  EXPECT_FALSE(fs::exists(path_));
}

// Records what a run log tells its listener.
class RecordingListener : public IRunLogListener {
 public:
  void OnLine(const CString& text, TextEncoding) override { heard.push_back("line: " + text.str()); }
  void OnStatement(const CScriptStatement& statement, int kind) override {
    heard.push_back("statement " + std::to_string(kind) + ": " + statement.execText.str());
  }
  std::vector<std::string> heard;
};

TEST_F(RunLogTest, ListenerHearsEveryEntryWithoutItsStampEvenWhenTheFileIsLost) {
  const CScriptStatement statement = FailedStatement();
  for (const std::string& path : {path_, std::string()}) {
    SCOPED_TRACE(path);
    RecordingListener listener;
    CRunLog log(path.c_str());
    log.WriteLine("vorher");  // before the listener: not heard
    log.SetListener(&listener);
    log.WriteLine("Tolvex gestartet...\nzweite Zeile");
    log.WriteStatement(&statement, LOG_ERROR);
    log.WriteStatement(&statement, 3);  // no entry, nothing heard
    log.WriteStatement(&statement, LOG_CORRECTION);
    log.SetListener(nullptr);
    log.WriteLine("danach");
    EXPECT_EQ(listener.heard,
              (std::vector<std::string>{"line: Tolvex gestartet...\nzweite Zeile", "statement 1: DROP TABLE old_data",
                                        "statement 2: DROP TABLE old_data"}));
  }
}

TEST_F(RunLogTest, WindowsPathSeparatorsReachTheSameFile) {
  std::string windowsPath = path_;
  for (char& c : windowsPath)
    if (c == '/') c = '\\';
  CRunLog log(windowsPath.c_str());
  log.WriteLine("x");
  EXPECT_EQ(Read(path_).substr(20), "x\r\n");
}

// Paths that cannot be opened for writing: the entry is lost, nothing is
// created, and the next entry to a good path is written as usual.
TEST_F(RunLogTest, UnwritablePathsLoseEntriesQuietly) {
  const std::string regularFile = (dir_ / "plain").string();
  Write(regularFile, "unchanged");
  const fs::path missingDir = dir_ / "missing";
  const std::string badPaths[] = {
      "", (missingDir / "run.log").string(),
      dir_.string(),             // a directory
      regularFile + "/run.log",  // below a regular file
  };
  const CScriptStatement statement = FailedStatement();
  for (const std::string& bad : badPaths) {
    CRunLog log(bad.c_str());
    log.WriteLine("Tolvex gestartet...");
    log.WriteStatement(&statement, LOG_ERROR);
    log.WriteStatement(&statement, LOG_CORRECTION);
    log.AppendToFile("direct\n");
    // A log without a path keeps nothing by design; any other lost entry is noted.
    EXPECT_EQ(log.EntryLost(), !bad.empty()) << bad;
  }
  EXPECT_FALSE(fs::exists(missingDir));
  EXPECT_EQ(Read(regularFile), "unchanged");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  CRunLog good(path_.c_str());
  good.WriteLine("danach");
  EXPECT_EQ(Read(path_).substr(20), "danach\r\n");
}

// Two runs that append to one log at the same time: every entry arrives whole,
// however long (longer than any stdio buffer) and however the writes interleave.
TEST_F(RunLogTest, TwoWritersAppendingAtOnceNeverTearAnEntry) {
  constexpr int kEntries = 400;
  constexpr size_t kLength = 9000;
  auto writer = [this](char letter) {
    CRunLog log(path_.c_str());
    const CString text(std::string(kLength, letter));
    for (int i = 0; i < kEntries; ++i) log.WriteLine(text);
  };
  std::thread first(writer, 'A');
  std::thread second(writer, 'B');
  first.join();
  second.join();
  const std::vector<std::string> texts = tolvex_test::RunLogTexts(path_);
  ASSERT_EQ(texts.size(), 2u * kEntries);
  int torn = 0;
  for (const std::string& text : texts)
    if (text != std::string(kLength, 'A') && text != std::string(kLength, 'B')) ++torn;
  EXPECT_EQ(torn, 0);
}

// A stopped clock, and writes that fail while `failWrites` is set.
class UnwritableLog : public StoppedClock {
 public:
  bool WriteFile(std::FILE* file, const void* data, size_t size) override {
    return !failWrites && EnvWrapper::WriteFile(file, data, size);
  }
  bool failWrites = false;
};

TEST_F(RunLogTest, EntryThatCannotBeWrittenIsLostAndNoted) {
  UnwritableLog env;
  CRunLog log(path_.c_str(), &env);
  env.failWrites = true;
  const CScriptStatement statement = FailedStatement();
  log.WriteLine("Tolvex gestartet...");
  log.WriteStatement(&statement, LOG_ERROR);
  EXPECT_EQ(Read(path_), "");  // opened (and so created), nothing written
  EXPECT_TRUE(log.EntryLost());
  env.failWrites = false;
  log.WriteLine("danach");
  EXPECT_EQ(Read(path_), std::string(kStoppedStamp) + "danach\r\n");
}

// A log on a full disk (a small tmpfs, mounted as root can): the entries that fit
// are whole, the one the disk ran out in is not there at all, and the log knows
// that an entry was lost.
TEST_F(RunLogTest, OnAFullDiskAnEntryIsWrittenWholeOrNotAtAll) {
  const std::string mountPoint = tempDir_.Path("small");
  fs::create_directory(mountPoint);
  if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + mountPoint + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted here (not root)";
  const std::string logPath = mountPoint + "/run.log";
  bool lost = false;
  int written = 0;
  {
    CRunLog log(logPath.c_str(), &clock_);
    for (int i = 0; i < 40 && !lost; ++i) {
      log.WriteLine(CString(std::string(9000, static_cast<char>('A' + i % 26))));
      lost = log.EntryLost();
      if (!lost) ++written;
    }
  }
  const std::string content = Read(logPath);
  std::system(("umount '" + mountPoint + "'").c_str());
  EXPECT_TRUE(lost);
  const std::string entry = std::string(kStoppedStamp) + std::string(9000, 'A') + "\r\n";
  ASSERT_EQ(content.size(), static_cast<size_t>(written) * entry.size());
  for (int i = 0; i < written; ++i)
    EXPECT_EQ(content.substr(i * entry.size() + 20, 9000), std::string(9000, static_cast<char>('A' + i % 26)));
}

// Opens that another holder of the file shuts out (Windows' sharing violation):
// the first `shutOutOpens`, or all when it is negative; `shutOut` false makes
// them fail for another reason. Sleeps are counted, not slept. Only the opens
// for appending count: the read of an existing log's first bytes is not waited for.
class ShutOutLog : public platform::EnvWrapper {
 public:
  std::FILE* OpenFile(const CString& path, const char* mode, bool denyWrite) override {
    if (mode[0] == 'r') return EnvWrapper::OpenFile(path, mode, denyWrite);
    ++opens;
    if (shutOutOpens != 0) {
      if (shutOutOpens > 0) --shutOutOpens;
      return nullptr;
    }
    return EnvWrapper::OpenFile(path, mode, denyWrite);
  }
  bool LastOpenWasShutOut() override { return shutOut; }
  void SleepMilliseconds(unsigned milliseconds) override { sleeps.push_back(milliseconds); }

  int shutOutOpens = 0;
  bool shutOut = true;
  int opens = 0;
  std::vector<unsigned> sleeps;
};

struct ShutOutCase {
  const char* name;
  int shutOutOpens;
  bool shutOut;
  bool written;
  size_t sleeps;  // each of CRunLog::kShutOutStepMilliseconds
};
void PrintTo(const ShutOutCase& c, std::ostream* out) { *out << c.name; }

constexpr size_t kMostSleeps = CRunLog::kShutOutWaitMilliseconds / CRunLog::kShutOutStepMilliseconds;

class RunLogShutOutTest : public RunLogTest, public ::testing::WithParamInterface<ShutOutCase> {};

// An entry waits a bounded time for a file another writer holds, and is then
// written whole or lost; any other failure loses it at once.
TEST_P(RunLogShutOutTest, EntryWaitsABoundedTimeForTheFile) {
  const ShutOutCase& c = GetParam();
  std::ofstream(path_, std::ios::binary) << "vorher\r\n";
  ShutOutLog env;
  env.shutOutOpens = c.shutOutOpens;
  env.shutOut = c.shutOut;
  CRunLog log(path_.c_str(), &env);
  log.WriteLine("Tolvex gestartet...");
  const std::string content = Read(path_);
  if (c.written) {
    ASSERT_EQ(content.size(), 8u + 20u + 21u);
    EXPECT_EQ(content.substr(0, 8), "vorher\r\n");
    EXPECT_EQ(content.substr(28), "Tolvex gestartet...\r\n");
  } else {
    EXPECT_EQ(content, "vorher\r\n");
  }
  EXPECT_EQ(env.sleeps, std::vector<unsigned>(c.sleeps, CRunLog::kShutOutStepMilliseconds));
  EXPECT_EQ(env.opens, static_cast<int>(c.sleeps) + 1);
}

INSTANTIATE_TEST_SUITE_P(RunLog, RunLogShutOutTest,
                         ::testing::Values(ShutOutCase{"FreeAtOnce", 0, true, true, 0},
                                           ShutOutCase{"FreedAfterThreeTries", 3, true, true, 3},
                                           ShutOutCase{"FreedAtTheLastTry", static_cast<int>(kMostSleeps), true, true,
                                                       kMostSleeps},
                                           ShutOutCase{"HeldBeyondTheWait", -1, true, false, kMostSleeps},
                                           ShutOutCase{"OtherFailureDoesNotWait", -1, false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A log held for good costs one wait: the entry that waited in vain is lost, and
// later entries try once each (written as soon as the file is free again).
TEST_F(RunLogTest, OnlyTheFirstEntryWaitsForALogHeldForGood) {
  ShutOutLog env;
  env.shutOutOpens = -1;
  CRunLog log(path_.c_str(), &env);
  log.WriteLine("eins");
  EXPECT_EQ(env.sleeps.size(), kMostSleeps);
  log.WriteLine("zwei");
  log.WriteLine("drei");
  EXPECT_EQ(env.sleeps.size(), kMostSleeps);
  EXPECT_EQ(env.opens, static_cast<int>(kMostSleeps) + 3);
  env.shutOutOpens = 0;
  log.WriteLine("vier");
  EXPECT_EQ(tolvex_test::RunLogTexts(path_), std::vector<std::string>{"vier"});
}

// What the path check makes of a log path: a regular file or a new one is used; a
// folder, a link, a device, a FIFO or the script itself is refused, and then no
// entry reaches the file (nor through a link), while the listener hears them all.
TEST_F(RunLogTest, PathThatIsNoRegularFileOrTheScriptIsRefused) {
  const std::string script = tempDir_.Write("script.sql", "SELECT 1;\n");
  const std::string target = tempDir_.Write("target.txt", "fremd\n");
  const std::string fileLink = (dir_ / "file-link.log").string();
  ASSERT_EQ(symlink(target.c_str(), fileLink.c_str()), 0);
  const std::string danglingLink = (dir_ / "dangling.log").string();
  ASSERT_EQ(symlink((dir_ / "nowhere.log").c_str(), danglingLink.c_str()), 0);
  const std::string hardLink = (dir_ / "hard.log").string();
  ASSERT_EQ(link(script.c_str(), hardLink.c_str()), 0);
  const std::string fifo = (dir_ / "fifo.log").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string existing = tempDir_.Write("existing.log", "vorher\r\n");
  using Check = CRunLog::PathCheck;
  struct Case {
    std::string path;
    Check check;
    std::string reason;
  } cases[] = {
      {existing, Check::Usable, ""},
      {(dir_ / "new.log").string(), Check::Usable, ""},
      {dir_.string(), Check::Refused, Text(IDS_LOG_IS_DIRECTORY, {dir_.string()})},
      {fileLink, Check::Refused, Text(IDS_LOG_IS_LINK, {fileLink})},
      {danglingLink, Check::Refused, Text(IDS_LOG_IS_LINK, {danglingLink})},
      {fifo, Check::Refused, Text(IDS_LOG_NOT_A_FILE, {fifo})},
      {"/dev/null", Check::Refused, Text(IDS_LOG_NOT_A_FILE, {"/dev/null"})},
      {script, Check::Refused, Text(IDS_LOG_IS_SCRIPT, {script})},
      {(dir_ / "." / "script.sql").string(), Check::Refused,
       Text(IDS_LOG_IS_SCRIPT, {(dir_ / "." / "script.sql").string()})},
      {hardLink, Check::Refused, Text(IDS_LOG_IS_SCRIPT, {hardLink})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingListener listener;
    CRunLog log(c.path.c_str());
    log.SetListener(&listener);
    CString reason;
    EXPECT_EQ(log.CheckPath(script.c_str(), reason), c.check);
    EXPECT_EQ(reason.str(), c.reason);
    log.WriteLine("Tolvex gestartet...");
    EXPECT_EQ(listener.heard, std::vector<std::string>{"line: Tolvex gestartet..."});
    if (c.check == Check::Usable) {
      EXPECT_EQ(tolvex_test::RunLogTexts(c.path).back(), "Tolvex gestartet...");
    }
  }
  EXPECT_EQ(Read(script), "SELECT 1;\n");
  EXPECT_EQ(Read(target), "fremd\n");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.log"));
}

// The missing folders of a log path are made, every level; where they cannot be,
// the check says why and the entries are lost.
TEST_F(RunLogTest, MissingFoldersOfThePathAreMade) {
  const std::string plain = tempDir_.Write("plain", "");
  struct Case {
    std::string path;
    CRunLog::PathCheck check;
    std::string reason;
  } cases[] = {
      {(dir_ / "a" / "b" / "run.log").string(), CRunLog::PathCheck::Usable, ""},
      {(dir_ / "a" / "c" / "run.log").string(), CRunLog::PathCheck::Usable, ""},  // "a" is there already
      {plain + "/x/run.log", CRunLog::PathCheck::FolderNotMade,
       Text(IDS_LOG_FOLDER_NOT_CREATED, {plain + "/x", "Not a directory"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CRunLog log(c.path.c_str());
    CString reason;
    EXPECT_EQ(log.CheckPath(CString(), reason), c.check);
    EXPECT_EQ(reason.str(), c.reason);
    log.WriteLine("x");
    EXPECT_EQ(fs::exists(c.path), c.check == CRunLog::PathCheck::Usable);
  }
}

// Each entry opens the path anew: a link or a FIFO put there after the check is
// not written through nor waited for.
TEST_F(RunLogTest, EntryNeverWritesThroughALinkOrWaitsForAFifo) {
  const std::string target = tempDir_.Write("target.txt", "fremd\n");
  CRunLog log(path_.c_str());
  CString reason;
  ASSERT_EQ(log.CheckPath(CString(), reason), CRunLog::PathCheck::Usable);
  log.WriteLine("eins");
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  log.WriteLine("zwei");
  EXPECT_EQ(Read(target), "fremd\n");
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  log.WriteLine("drei");  // returns at once: no reader is waited for
  EXPECT_EQ(fs::status(path_).type(), fs::file_type::fifo);
}

TEST_F(RunLogTest, FileIsClosedAfterEachEntry) {
  CRunLog log(path_.c_str());
  log.WriteLine("eins");
  // Another writer in between: the next entry follows its bytes, so the log
  // holds no stale position or buffer.
  std::ofstream(path_, std::ios::binary | std::ios::app) << "fremd\r\n";
  log.WriteLine("zwei");
  const std::string content = Read(path_);
  ASSERT_EQ(content.size(), 20u + 6u + 7u + 20u + 6u);
  EXPECT_EQ(content.substr(20, 13), "eins\r\nfremd\r\n");
  EXPECT_EQ(content.substr(53), "zwei\r\n");
}

// A log that may be appended to but not read (write permission only, as some
// shared log folders grant): its entries are appended all the same. Written by a
// process without root's right to read any file, so the permission holds.
TEST_F(RunLogTest, WriteOnlyLogIsAppendedTo) {
  Write(path_, "alt\r\n");
  ASSERT_EQ(chmod(path_.c_str(), 0222), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    if (std::FILE* probe = std::fopen(path_.c_str(), "rb")) {
      std::fclose(probe);
      _exit(4);  // the file can be read after all: the case is not made
    }
    CRunLog log(path_.c_str());
    log.SetNewLogEncoding(TEXT_UTF8);  // applies to new logs only
    log.WriteLine("neu \xFC");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  const std::string content = Read(path_);
  ASSERT_EQ(content.size(), 5u + 20u + 7u) << content;
  EXPECT_EQ(content.substr(0, 5), "alt\r\n");
  EXPECT_EQ(content.substr(25), "neu \xFC\r\n");
}

}  // namespace
