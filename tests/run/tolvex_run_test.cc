// The script run through the exported Tolvex function, in-process: the installer's
// stack, the progress dialog and the error dialog on the headless window system,
// the worker thread, real SQLite and MariaDB, and the scripted driver where the
// codes of other databases are needed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "entry/stack.h"
#include "odbc_test_env.h"
#include "platform/platform.h"
#include "headless/desktop.h"
#include "res/resource.h"
#include "ui/progress_dlg.h"
#include "run/progress_messages.h"

extern "C" void Tolvex(WindowHandle parentWindow, int stringSize, char* variables, plugin::stack_t** stackTop);

namespace {

using namespace tolvex_test;
using plugin::stack_t;

const char kOk[] = "OK";
const char kAborted[] = "ERROR: Abbruch";
const char kFailed[] = "ERROR: Funktion kann nicht durchgef\374hrt werde";

// Records what the dialogs do and lets a driver thread answer the error dialog and
// close the progress dialog once the worker has ended, as a user would.
class Recorder : public headless::IWindowObserver {
 public:
  using ErrorAnswer = std::function<void(headless::IDesktop&, WindowHandle errorDialog, int index)>;

  void DialogOpened(headless::IDesktop& desktop, WindowHandle dialog) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (desktop.TemplateId(dialog) == IDD_PROGRESS) progress_ = dialog;
    if (desktop.TemplateId(dialog) == IDD_ERROR) errorDialogs_.push_back(dialog);
    changed_.notify_all();
  }
  void DialogClosed(headless::IDesktop& desktop, WindowHandle dialog, intptr_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (desktop.TemplateId(dialog) == IDD_PROGRESS) {
      progressClosed_ = true;
      finalLines = desktop.Lines(desktop.Item(dialog, 1002));
    }
    changed_.notify_all();
  }
  void MessageHandled(headless::IDesktop& desktop, WindowHandle window, unsigned message, uintptr_t wParam,
                      intptr_t, intptr_t) override {
    if (message != PROGRESS_MESSAGE || desktop.TemplateId(window) != IDD_PROGRESS) return;
    if (onProgress) onProgress(desktop, window, static_cast<int>(wParam));
    std::lock_guard<std::mutex> lock(mutex_);
    codes.push_back(static_cast<int>(wParam));
  }
  void ThreadEnded(headless::IDesktop&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() != mainThread_) workerEnded_ = true;
    changed_.notify_all();
  }

  // Answers every error dialog with `answer` and presses "OK" of an interactive
  // progress dialog when the run is over.
  void Drive(ErrorAnswer answer, bool closeAtEnd) {
    driver_ = std::thread([this, answer, closeAtEnd] {
      size_t answered = 0;
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        if (progressClosed_ || callDone_) return;
        if (answered < errorDialogs_.size()) {
          WindowHandle dialog = errorDialogs_[answered];
          const int index = static_cast<int>(answered++);
          lock.unlock();
          if (answer) answer(headless::Desktop(), dialog, index);
          lock.lock();
        } else if (closeAtEnd && workerEnded_ && progress_ != nullptr) {
          WindowHandle dialog = progress_;
          lock.unlock();
          headless::Desktop().Press(dialog, IDOK);
          lock.lock();
        }
      }
    });
  }
  // The call has returned: the driver stops, whether or not a dialog was shown.
  void Join() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callDone_ = true;
      changed_.notify_all();
    }
    if (driver_.joinable()) driver_.join();
    callDone_ = false;
  }
  size_t ErrorDialogCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorDialogs_.size();
  }
  bool ProgressShown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_ != nullptr;
  }

  std::vector<int> codes;
  std::vector<std::string> finalLines;
  std::function<void(headless::IDesktop&, WindowHandle, int)> onProgress;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  WindowHandle progress_ = nullptr;
  std::vector<WindowHandle> errorDialogs_;
  bool progressClosed_ = false;
  bool workerEnded_ = false;
  bool callDone_ = false;
  std::thread::id mainThread_ = std::this_thread::get_id();
  std::thread driver_;
};

struct Settings {
  std::string dbType = "SQLITE";
  std::string dsn;
  std::string user;
  std::string password;
  std::string names;
  std::string schemaOnly = "0";
  std::string script;
  std::string log;
  std::string ignoreDuplicates = "0";
  std::string unattended = "1";
};

class TolvexRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvex-run-test.XXXXXX";
    dir_ = mkdtemp(pattern);
    settings.dsn = OdbcTestEnv::Get().AddSqliteDsn();
    settings.script = dir_ + "/script.sql";
    settings.log = dir_ + "/run.log";
    headless::Desktop().SetObserver(&recorder);
  }
  void TearDown() override {
    recorder.Join();
    headless::Desktop().SetObserver(nullptr);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void WriteScript(const std::string& text) { std::ofstream(settings.script, std::ios::binary) << text; }

  // Calls Tolvex with the settings pushed as NSIS pushes them and returns what is
  // left on the stack, top first. `below` lies under the parameters.
  // `closeAtEnd` presses "OK" once the worker has ended; by default in interactive runs.
  std::vector<std::string> Call(Recorder::ErrorAnswer answer = nullptr, std::optional<bool> closeAtEnd = {},
                                int stringSize = 1024) {
    recorder.Drive(std::move(answer), closeAtEnd.value_or(settings.unattended != "1"));
    const std::vector<std::string> params = {settings.dbType, settings.dsn,        settings.user,
                                             settings.password, settings.names,    settings.schemaOnly,
                                             settings.script,   settings.log,      settings.ignoreDuplicates,
                                             settings.unattended};
    stack_t* top = nullptr;
    auto push = [&](const std::string& text) {
      auto* node = static_cast<stack_t*>(platform::GlobalAllocZeroed(static_cast<size_t>(stringSize) + 8));
      std::snprintf(node->text, static_cast<size_t>(stringSize), "%s", text.c_str());
      node->next = top;
      top = node;
    };
    push("below");
    for (auto it = params.rbegin(); it != params.rend(); ++it) push(*it);
    char variables[64] = {};
    Tolvex(nullptr, stringSize, variables, &top);
    recorder.Join();
    std::vector<std::string> left;
    while (top != nullptr) {
      stack_t* next = top->next;
      left.emplace_back(top->text);
      platform::GlobalFreeBlock(top);
      top = next;
    }
    return left;
  }

  // The log's entries without their time stamps, split at CR LF.
  std::vector<std::string> LogLines() const {
    std::ifstream in(settings.log, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
      size_t end = text.find("\r\n", from);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(from, end - from);
      if (line.size() >= 20 && line[2] == '.' && line[5] == '.' && line[13] == ':') line = line.substr(20);
      lines.push_back(line);
      from = end + 2;
    }
    return lines;
  }

  std::string Started() const { return "Die Verarbeitung der Sqlscriptdatei '" + settings.script + "' wurde gestartet"; }
  std::string Finished() const { return "Die Verarbeitung der Sqlscriptdatei '" + settings.script + "' wurde beendet"; }

  // Statements the scripted driver executed, "Commit" texts left out.
  static std::vector<std::string> Executed(const ScriptedDsn& dsn) {
    std::vector<std::string> texts;
    for (const JournalEntry& call : dsn.Calls("SQLExecDirect"))
      if (call.size() > 1 && call[1] != "Commit") texts.push_back(call[1]);
    return texts;
  }

  std::string dir_;
  Settings settings;
  Recorder recorder;
};

using Lines = std::vector<std::string>;
using Codes = std::vector<int>;

TEST_F(TolvexRunTest, UnattendedRunExecutesEveryStatementAndLogsStartAndEnd) {
  WriteScript("CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(10));\n"
              "INSERT INTO t VALUES (1, 'x');\n"
              "-- a comment\n"
              "INSERT INTO t VALUES (2, 'y;\nz');\n");
  EXPECT_EQ(Call(), (Lines{kOk, "below"}));
  EXPECT_EQ(LogLines(), (Lines{"Tolvex gestartet...", Started(), Finished(), "... Tolvex beendet."}));
  OdbcSession session(settings.dsn);
  EXPECT_EQ(session.Query("SELECT b FROM t ORDER BY a"),
            (std::vector<Row>{{std::string("x")}, {std::string("y;\nz")}}));
  EXPECT_EQ(recorder.codes, (Codes{PROGRESS_STARTED, 1, 2, 1, 2, 1, 2, PROGRESS_FINISHED}));
}

TEST_F(TolvexRunTest, FailurePassedOverWithWeiterGivesTheDocumentedSequence) {
  WriteScript("CREATE TABLE t (a INTEGER PRIMARY KEY);\nINSERT INTO missing VALUES (1);\n");
  settings.unattended = "0";
  EXPECT_EQ(Call([](headless::IDesktop& desktop, WindowHandle dialog, int) { desktop.Press(dialog, 1); }),
            (Lines{kOk, "below"}));
  EXPECT_EQ(recorder.codes, (Codes{5, 1, 2, 1, 3, 6}));
  const Lines lines = LogLines();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[2], "Fehler bei der Verarbeitung der Zeile: 2");
  EXPECT_EQ(lines[3], "  -- INSERT INTO missing VALUES (1)");
  EXPECT_EQ(lines[4].rfind("  -- SqlCode: 1, SqlState: ", 0), 0u) << lines[4];
  EXPECT_NE(lines[5].find("missing"), std::string::npos) << lines[5];
  EXPECT_EQ(lines[lines.size() - 2], Finished());
  EXPECT_EQ(lines.back(), "... Tolvex beendet.");
  EXPECT_EQ(recorder.finalLines,
            (Lines{"Verarbeitung gestarter...", "INSERT INTO missing VALUES (1)", "***ERROR SQL***", "...Ende"}));
}

TEST_F(TolvexRunTest, AbbrechenInTheErrorDialogAbortsTheRun) {
  WriteScript("INSERT INTO missing VALUES (1);\nCREATE TABLE never (a INTEGER);\n");
  settings.unattended = "0";
  EXPECT_EQ(Call([](headless::IDesktop& desktop, WindowHandle dialog, int) { desktop.Press(dialog, 2); }),
            (Lines{kAborted, "below"}));
  EXPECT_EQ(recorder.codes, (Codes{5, 1, 3, 4}));
  const Lines lines = LogLines();
  EXPECT_EQ(lines[lines.size() - 2],
            "Die Verarbeitung der Sqlscriptdatei '" + settings.script + "' wurde abgebrochen");
  OdbcSession session(settings.dsn);
  EXPECT_TRUE(session.Query("SELECT * FROM never").empty()) << "nothing after the abort may run";
  EXPECT_EQ(recorder.finalLines.back(), "...Verarbeitung abgebrochen");
}

TEST_F(TolvexRunTest, CorrectionsAreExecutedAndLoggedWithoutChangingTheOutcome) {
  WriteScript("CREATE TABLE t (a INTEGER PRIMARY KEY);\nINSERT INTO missing VALUES (1);\n");
  settings.unattended = "0";
  EXPECT_EQ(Call([](headless::IDesktop& desktop, WindowHandle dialog, int) {
              desktop.Type(desktop.Item(dialog, 1007), "INSERT INTO t VALUES (7)");
              desktop.Press(dialog, 1012);
              desktop.Press(dialog, 1);
            }),
            (Lines{kOk, "below"}));
  OdbcSession session(settings.dsn);
  EXPECT_EQ(session.Query("SELECT a FROM t"), (std::vector<Row>{{std::string("7")}}));
  const Lines lines = LogLines();
  const auto correction = std::find(lines.begin(), lines.end(), "Korrektur");
  ASSERT_NE(correction, lines.end());
  EXPECT_EQ(*(correction + 1), "  -- INSERT INTO t VALUES (7)");
  EXPECT_EQ(*(correction + 2), "  -- SqlCode: 0, SqlState: ");
}

TEST_F(TolvexRunTest, UnattendedFailuresAreLoggedAndTheRunGoesOn) {
  WriteScript("CREATE TABLE t (a INTEGER PRIMARY KEY);\n"
              "INSERT INTO t VALUES (1);\n"
              "INSERT INTO t VALUES (1);\n"
              "INSERT INTO t VALUES (2);\n");
  EXPECT_EQ(Call(), (Lines{kOk, "below"}));
  EXPECT_EQ(recorder.ErrorDialogCount(), 0u);
  EXPECT_EQ(recorder.codes, (Codes{5, 1, 2, 1, 2, 1, 3, 1, 2, 6}));
  const Lines lines = LogLines();
  EXPECT_EQ(lines[2], "Fehler bei der Verarbeitung der Zeile: 3");
  EXPECT_EQ(lines[4].rfind("  -- SqlCode: 19, SqlState: ", 0), 0u) << lines[4];
  OdbcSession session(settings.dsn);
  EXPECT_EQ(session.Query("SELECT count(*) FROM t"), (std::vector<Row>{{std::string("2")}}));
}

// Pass-over rules with the real SQLite constraint code 19.
TEST_F(TolvexRunTest, PragmaCodesAndTheDuplicateKeySettingPassFailuresOver) {
  struct Case {
    const char* name;
    const char* pragma;
    const char* ignoreDuplicates;
    bool logged;
  } cases[] = {
      {"pragma lists the code", "--pragma ignore:19\n", "0", false},
      {"pragma lists other codes only", "--pragma ignore:1 942\n", "0", true},
      {"a plus sign never matches", "--pragma ignore:+19\n", "0", true},
      {"leading zeros never match", "--pragma ignore:019\n", "0", true},
      {"duplicate-key setting", "", "1", false},
      {"the setting takes 1 only", "", "2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.codes.clear();
    settings.dsn = OdbcTestEnv::Get().AddSqliteDsn();
    std::remove(settings.log.c_str());
    WriteScript(std::string("CREATE TABLE t (a INTEGER PRIMARY KEY);\nINSERT INTO t VALUES (1);\n"
                            "INSERT INTO t VALUES (1);\n") +
                c.pragma + "INSERT INTO t VALUES (2);\n");
    settings.ignoreDuplicates = c.ignoreDuplicates;
    EXPECT_EQ(Call(), (Lines{kOk, "below"}));
    const bool logged = LogLines().size() > 4;
    EXPECT_EQ(logged, c.logged);
    EXPECT_EQ(recorder.codes[6], c.logged ? PROGRESS_FAILED : PROGRESS_SUCCEEDED);
  }
}

TEST_F(TolvexRunTest, PragmaAndDuplicateCodesOfOtherDatabaseTypes) {
  ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn(
      ScriptedRules()
          .OnExact("DROP TABLE old_data", SQL_ERROR, 942, "42S02", "ORA-00942: table or view does not exist")
          .OnExact("DROP TABLE other", SQL_ERROR, 942, "42S02", "ORA-00942: table or view does not exist")
          .OnExact("INSERT INTO t VALUES (1)", SQL_ERROR, 2627, "23000", "Violation of PRIMARY KEY constraint")
          .OnExact("INSERT INTO t VALUES (2)", SQL_ERROR, 1, "23000", "ORA-00001: unique constraint violated"));
  settings.dsn = dsn.name;
  WriteScript("DROP TABLE old_data;\n--pragma ignore:-204 942\nDROP TABLE other;\n--pragma ignore:-204\n");
  settings.dbType = "oracle";
  EXPECT_EQ(Call(), (Lines{kOk, "below"}));
  EXPECT_EQ(recorder.codes, (Codes{5, 1, 2, 1, 3, 6})) << "the list belongs to the statement above it only";

  recorder.codes.clear();
  WriteScript("INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\n");
  settings.dbType = "MSSQL";
  settings.ignoreDuplicates = "1";
  EXPECT_EQ(Call(), (Lines{kOk, "below"}));
  EXPECT_EQ(recorder.codes, (Codes{5, 1, 2, 1, 3, 6})) << "2627 is MSSQL's duplicate key, 1 is not";
}

TEST_F(TolvexRunTest, PlaceholdersAreReplacedByEveryNameOfTheList) {
  struct Case {
    const char* names;
    const char* schemaOnly;
    const char* statement;
    std::vector<std::string> executed;
  } cases[] = {
      {"S1;S2", "0", "GRANT SELECT ON %schema%.T TO %User%",
       {"GRANT SELECT ON S1.T TO S1", "GRANT SELECT ON S2.T TO S2"}},
      {"S1;S2", "0", "UPDATE T SET A = 1", {"UPDATE T SET A = 1"}},
      {"S1;S2", "1", "GRANT SELECT ON T TO %USER%", {}},
      {"S1;S2", "1", "UPDATE T SET A = 1", {}},
      {"S1;S2", "1", "CREATE TABLE %SCHEMA%.T (A INT)", {"CREATE TABLE S1.T (A INT)", "CREATE TABLE S2.T (A INT)"}},
      {"", "1", "CREATE TABLE %SCHEMA%.T (A INT)", {}},
      {"", "0", "DELETE FROM %USER%T", {"DELETE FROM T"}},
      {"", "0", "DELETE FROM %SCHEMA%.T", {"DELETE FROM %SCHEMA%.T"}},
      {"A;;B", "0", "GRANT X TO %USER%", {"GRANT X TO A", "GRANT X TO ", "GRANT X TO B"}},
      {"A;B;", "0", "GRANT X TO %USER%", {"GRANT X TO A", "GRANT X TO B"}},
      {"S1", "0", "SELECT '%Schema%', '%SCHEMA%', '%sChEmA%'", {"SELECT 'S1', 'S1', 'S1'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.names) + " / " + c.statement);
    ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn();
    settings.dsn = dsn.name;
    settings.dbType = "ORACLE";
    settings.names = c.names;
    settings.schemaOnly = c.schemaOnly;
    WriteScript(std::string(c.statement) + ";\n");
    EXPECT_EQ(Call(), (Lines{kOk, "below"}));
    EXPECT_EQ(Executed(dsn), c.executed);
  }
}

TEST_F(TolvexRunTest, AStatementForTwoNamesIsReportedTwice) {
  ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn(
      ScriptedRules().OnExact("GRANT X TO B", SQL_ERROR, 1017, "28000", "denied"));
  settings.dsn = dsn.name;
  settings.dbType = "ORACLE";
  settings.names = "A;B";
  WriteScript("GRANT X TO %USER%;\n");
  EXPECT_EQ(Call(), (Lines{kOk, "below"}));
  EXPECT_EQ(recorder.codes, (Codes{5, 1, 2, 1, 3, 6}));
}

TEST_F(TolvexRunTest, AnAbortRequestedDuringAStatementTakesEffectAfterIt) {
  ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn();
  settings.dsn = dsn.name;
  settings.dbType = "ORACLE";
  settings.names = "A;B;C";
  WriteScript("GRANT X TO %USER%;\nUPDATE T SET A = 1;\n");
  // "Abbrechen" while the dialog shows the first execution: the worker is waiting
  // for the dialog, so the request is in before the statement runs.
  bool pressed = false;
  recorder.onProgress = [&](headless::IDesktop& desktop, WindowHandle window, int code) {
    if (code == PROGRESS_STATEMENT && !pressed) {
      pressed = true;
      desktop.Press(window, IDCANCEL);
    }
  };
  // An aborted unattended run waits for "OK" like an interactive one.
  EXPECT_EQ(Call(nullptr, true), (Lines{kAborted, "below"}));
  EXPECT_EQ(Executed(dsn), (std::vector<std::string>{"GRANT X TO A"}));
  EXPECT_EQ(recorder.codes, (Codes{5, 1, 2, 4}));
  const Lines lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Tolvex abgebrochen!");
  EXPECT_EQ(recorder.finalLines.back(), "...Verarbeitung abgebrochen");
}

TEST_F(TolvexRunTest, MissingScriptFailsPreparationWithoutDialogOrConnection) {
  ScriptedDsn dsn = OdbcTestEnv::Get().AddScriptedDsn();
  settings.dsn = dsn.name;
  settings.dbType = "ORACLE";
  settings.script = dir_ + "/missing.sql";
  EXPECT_EQ(Call(), (Lines{kFailed, "below"}));
  EXPECT_FALSE(recorder.ProgressShown());
  EXPECT_TRUE(dsn.Calls("SQLConnect").empty());
  const Lines lines = LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "Tolvex gestartet...");
  // The system's text comes with its own line end, so the entry ends in CR CR LF.
  EXPECT_EQ(lines[1], "No such file or directory\r");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines.back(), "... Tolvex beendet.");
}

TEST_F(TolvexRunTest, PreparationFailuresGiveTheErrorResult) {
  WriteScript("SELECT 1;\n");
  struct Case {
    const char* name;
    std::string dbType;
    std::string dsn;
    std::string script;
    std::string logged;
  } cases[] = {
      {"unsupported type", "postgres", settings.dsn, settings.script, "Unsupported database type: POSTGRES"},
      {"lower-case type is upper-cased, then unknown DSN", "sqlite", "NoSuchDsn", settings.script, ""},
      {"empty script parameter", "SQLITE", settings.dsn, "", ""},
      {"a directory is no script", "SQLITE", settings.dsn, dir_, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(settings.log.c_str());
    settings.dbType = c.dbType;
    settings.dsn = c.dsn;
    settings.script = c.script;
    EXPECT_EQ(Call(), (Lines{kFailed, "below"}));
    EXPECT_FALSE(recorder.ProgressShown());
    const Lines lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Tolvex gestartet...");
    if (!c.logged.empty()) {
      EXPECT_EQ(lines[1], c.logged);
    }
    EXPECT_FALSE(lines[1].empty()) << "the reason is logged";
    EXPECT_EQ(lines.back(), "... Tolvex beendet.");
  }
}

TEST_F(TolvexRunTest, UnterminatedTextAtTheEndIsDroppedWithALogLine) {
  WriteScript("CREATE TABLE t (a VARCHAR(10));\n\nINSERT INTO t VALUES ('offen);\nSELECT 1;\n");
  EXPECT_EQ(Call(), (Lines{kOk, "below"}));
  EXPECT_EQ(LogLines(), (Lines{"Tolvex gestartet...", Started(),
                               "Text ohne Abschluss ab Zeile 3 wurde nicht ausgef\374hrt", Finished(),
                               "... Tolvex beendet."}));
  OdbcSession session(settings.dsn);
  EXPECT_TRUE(session.Query("SELECT * FROM t").empty());
}

// A server that takes the connection on its socket and then answers nothing: the
// data source's CONN_TIMEOUT ends the attempt (MariaDB's driver ignores the login
// timeout and READ_TIMEOUT there), the failure is logged and the installer gets
// the error result.
TEST_F(TolvexRunTest, PausedServerFailsTheConnectionAfterTheConnectTimeout) {
  PrivateMariaDb server;
  ASSERT_TRUE(server.Start());
  settings.dsn = OdbcTestEnv::Get().AddMariaDbDsn(server.Server(), {"CONN_TIMEOUT=3"});
  settings.dbType = "MYSQL";
  settings.user = server.Server().user;
  settings.password = server.Server().password;
  WriteScript("SELECT 1;\n");
  ASSERT_TRUE(server.Pause());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Call(), (Lines{kFailed, "below"}));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(server.Resume());
  EXPECT_GE(seconds, 2.5);
  EXPECT_LT(seconds, 20.0);
  const Lines lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Tolvex gestartet...");
  EXPECT_NE(lines[1].find("Lost connection"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "... Tolvex beendet.");
  EXPECT_FALSE(recorder.ProgressShown());
  EXPECT_TRUE(server.Stop());
}

TEST_F(TolvexRunTest, MissingParametersReadAsEmpty) {
  // Only the type on the stack: everything else empty or 0, preparation fails.
  stack_t* top = nullptr;
  auto* node = static_cast<stack_t*>(platform::GlobalAllocZeroed(1024 + 8));
  std::snprintf(node->text, 1024, "SQLITE");
  top = node;
  char variables[8] = {};
  Tolvex(nullptr, 1024, variables, &top);
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->text, kFailed);
  EXPECT_EQ(top->next, nullptr);
  platform::GlobalFreeBlock(top);
}

TEST_F(TolvexRunTest, ScriptThatCannotBeOpenedByTheWorkerEndsTheRunAsFailed) {
  WriteScript("SELECT 1;\n");
  CRunLog log(settings.log.c_str());
  CProgressDlg dialog(&log);
  CRunSettings run;
  run.dbType = "SQLITE";
  run.dataSource = settings.dsn.c_str();
  run.scriptFile = settings.script.c_str();
  run.unattended = true;
  ASSERT_TRUE(dialog.Init(std::move(run)));
  std::remove(settings.script.c_str());  // gone between preparation and the worker's start
  dialog.DoModal(nullptr);  // unattended: closes itself
  dialog.WaitForWorker();
  EXPECT_TRUE(dialog.RunFailed());
  EXPECT_EQ(recorder.codes, (Codes{PROGRESS_OPEN_FAILED}));
  const Lines lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Die Sqlscriptdatei '" + settings.script + "' kann nicht ge\366ffnet werden");
  EXPECT_EQ(lines[1], "No such file or directory\r");
}

TEST_F(TolvexRunTest, ADatabaseThatGoesAwayMidRunFailsEveryFollowingStatement) {
  PrivateMariaDb server;
  ASSERT_TRUE(server.Start());
  settings.dsn = OdbcTestEnv::Get().AddMariaDbDsn(server.Server());
  settings.dbType = "MYSQL";
  settings.user = server.Server().user;
  settings.password = server.Server().password;
  WriteScript("CREATE TABLE gone_t (a INT);\nINSERT INTO gone_t VALUES (1);\nINSERT INTO gone_t VALUES (2);\n"
              "INSERT INTO gone_t VALUES (3);\n");
  int statements = 0;
  recorder.onProgress = [&](headless::IDesktop&, WindowHandle, int code) {
    if (code == PROGRESS_STATEMENT && ++statements == 3) server.Stop();
  };
  EXPECT_EQ(Call(), (Lines{kOk, "below"}));
  EXPECT_EQ(recorder.codes, (Codes{5, 1, 2, 1, 2, 1, 3, 1, 3, 6}));
  const Lines lines = LogLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Fehler bei der Verarbeitung der Zeile: ", 0) == 0; }),
            2);
}

}  // namespace
