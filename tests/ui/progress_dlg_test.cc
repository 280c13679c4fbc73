// The progress dialog with its real runner on SQLite: button states of both modes,
// abort requests from the buttons and keys, the capped list and its horizontal
// extent, the line number's updates, and the runs that end without the usual messages.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dialog_test_support.h"
#include "log/run_log.h"
#include "odbc_test_env.h"
#include "res/resource.h"
#include "test_files.h"
#include "ui/progress_dlg.h"
#include "run/progress_messages.h"
#include "texts.h"

namespace {

using ui_test::Desk;

struct Buttons {
  bool okVisible;
  bool okEnabled;
  bool cancelVisible;
  bool operator==(const Buttons&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Buttons& b) {
  return out << "{OK " << (b.okVisible ? "visible" : "hidden") << " " << (b.okEnabled ? "enabled" : "disabled")
             << ", Abbrechen " << (b.cancelVisible ? "visible" : "hidden") << "}";
}

Buttons ButtonsOf(WindowHandle dialog) {
  return {Desk().IsVisible(Desk().Item(dialog, IDOK)), Desk().IsEnabled(Desk().Item(dialog, IDOK)),
          Desk().IsVisible(Desk().Item(dialog, IDCANCEL))};
}

std::vector<std::string> ListOf(WindowHandle dialog) { return Desk().Lines(Desk().Item(dialog, IDC_PROGRESS_LIST)); }
std::string LineOf(WindowHandle dialog) { return Desk().Text(Desk().Item(dialog, IDC_PROGRESS_LINE)); }

// The dialog's and its runner's clock: each reading `step` milliseconds after the one
// before, and moved on by the tests as they like. A sleep returns at once and moves
// the clock on by its time.
class TestClock final : public platform::EnvWrapper {
 public:
  uint64_t SteadyMilliseconds() override { return now += step; }
  std::time_t CurrentTime() override { return EnvWrapper::CurrentTime() + static_cast<std::time_t>(slept / 1000); }
  void SleepMilliseconds(unsigned milliseconds) override {
    slept += milliseconds;
    now += milliseconds;
  }
  std::atomic<uint64_t> slept{0};
  std::atomic<uint64_t> now{1'000'000};
  // By default a full interval: every line number is shown at once.
  std::atomic<uint64_t> step{CProgressDlg::kLineIntervalMs};
};

class ProgressDlgTest : public ::testing::Test {
 public:
  ProgressDlgTest() {
    hooks.opened = [this](WindowHandle dialog) {
      if (Desk().TemplateId(dialog) == IDD_PROGRESS) {
        progress = dialog;
        if (onProgressOpened) onProgressOpened(dialog);
      } else if (onErrorOpened) {
        onErrorOpened(dialog);
      }
    };
    hooks.handled = [this](WindowHandle window, unsigned message, uintptr_t wParam) {
      if (window == progress && message == PROGRESS_MESSAGE && onProgress) onProgress(static_cast<int>(wParam));
      if (window == progress && message == WM_TIMER && onTimer) onTimer();
    };
    // The user's "OK" once the run is over and the dialog waits for it.
    hooks.closer = &closer;
  }

  std::string Script(const std::string& text) { return dir.Write("script.sql", text); }

  bool Init(CProgressDlg& dialog, const std::string& script, bool unattended) {
    CRunSettings settings;
    settings.dbType = "SQLITE";
    settings.dataSource = dsn.c_str();
    settings.scriptFile = script.c_str();
    settings.unattended = unattended;
    return dialog.Init(std::move(settings));
  }

  // Runs the dialog to its end, the user pressing "OK" where it waits for that.
  intptr_t Run(CProgressDlg& dialog) {
    const intptr_t result = dialog.DoModal(nullptr);
    dialog.WaitForWorker();
    closer.Stop();
    progress = nullptr;
    return result;
  }

  std::vector<tolvex_test::Row> Rows(const std::string& sql) {
    tolvex_test::OdbcSession session(dsn);
    return session.Query(sql);
  }

  tolvex_test::TempDir dir;
  std::string dsn = tolvex_test::OdbcTestEnv::Get().AddSqliteDsn();
  std::string logPath = dir.Path("run.log");
  CRunLog log{logPath};
  ui_test::ObserverHooks hooks;
  tolvex_host::ProgressDialogCloser closer;
  TestClock clock;
  WindowHandle progress = nullptr;
  std::function<void(WindowHandle)> onProgressOpened;
  std::function<void(WindowHandle)> onErrorOpened;
  std::function<void(int)> onProgress;  // on the dialog's thread, the worker waiting
  std::function<void()> onTimer;        // the dialog has handled WM_TIMER
};

const char kThreeStatements[] =
    "CREATE TABLE t (a INT);\n"
    "INSERT INTO t VALUES (1);\n"
    "INSERT INTO t VALUES (2);\n";

struct ModeCase {
  bool unattended;
  Buttons afterInit;
  Buttons afterStarted;
  Buttons afterFinished;
  bool pressedToClose;
};

TEST_F(ProgressDlgTest, ButtonStatesOfBothModesThroughARun) {
  const std::vector<ModeCase> cases = {
      {false, {true, false, false}, {true, true, false}, {true, true, false}, true},
      {true, {false, true, true}, {false, true, true}, {false, true, true}, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.unattended ? "unattended" : "interactive");
    Buttons afterInit{};
    Buttons afterStarted{};
    Buttons afterFinished{};
    bool openAfterFinished = false;
    dsn = tolvex_test::OdbcTestEnv::Get().AddSqliteDsn();
    onProgressOpened = [&](WindowHandle dialog) { afterInit = ButtonsOf(dialog); };
    onProgress = [&](int code) {
      if (code == PROGRESS_STARTED) afterStarted = ButtonsOf(progress);
      if (code == PROGRESS_FINISHED) {
        afterFinished = ButtonsOf(progress);
        openAfterFinished = Desk().IsVisible(progress);
      }
    };
    CProgressDlg dialog(&log, &clock);
    ASSERT_TRUE(Init(dialog, Script(kThreeStatements), c.unattended));
    EXPECT_EQ(Run(dialog), IDOK);
    EXPECT_EQ(afterInit, c.afterInit);
    EXPECT_EQ(afterStarted, c.afterStarted);
    EXPECT_EQ(afterFinished, c.afterFinished);
    // Interactive: the dialog waits for "OK"; unattended: it closes by itself.
    EXPECT_EQ(openAfterFinished, c.pressedToClose);
    EXPECT_EQ(closer.Pressed(), c.pressedToClose);
    EXPECT_FALSE(dialog.IsAborted());
    EXPECT_EQ(Rows("SELECT a FROM t ORDER BY a"), (std::vector<tolvex_test::Row>{{"1"}, {"2"}}));
  }
}

// One input while statement 2 is being shown, the worker waiting in its send.
struct AbortCase {
  const char* name;
  bool unattended;
  std::function<bool(WindowHandle)> input;
  bool taken;
  Buttons afterInput;
  bool aborts;
};

TEST_F(ProgressDlgTest, InputDuringTheRunRequestsAnAbortThatTakesEffectAfterTheStatement) {
  auto press = [](int id) { return [id](WindowHandle d) { return Desk().Press(d, id); }; };
  const std::vector<AbortCase> cases = {
      {"interactive, OK", false, press(IDOK), true, {true, true, false}, true},
      // Pressed again and again while the worker still runs: one abort, asked once.
      {"interactive, OK twenty times", false,
       [](WindowHandle d) {
         bool all = true;
         for (int i = 0; i < 20; ++i) all = Desk().Press(d, IDOK) && all;
         return all;
       },
       true, {true, true, false}, true},
      {"interactive, Escape", false, [](WindowHandle d) { return Desk().SendKey(d, headless::Key::Escape); }, true,
       {true, true, false}, true},
      {"interactive, close box", false, [](WindowHandle d) { return Desk().CloseBox(d); }, true, {true, true, false},
       true},
      {"unattended, hidden OK", true, press(IDOK), false, {false, true, true}, false},
      {"unattended, Abbrechen", true, press(IDCANCEL), true, {true, true, false}, true},
  };
  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.name);
    tolvex_test::TempDir runDir;
    const std::string caseLog = runDir.Path("run.log");
    CRunLog runLog(caseLog);
    dsn = tolvex_test::OdbcTestEnv::Get().AddSqliteDsn();
    bool taken = !c.taken;
    bool openAfterInput = false;
    Buttons afterInput{};
    Buttons afterAborted{};
    bool openAfterAborted = false;
    bool done = false;
    onProgressOpened = nullptr;
    onProgress = [&](int code) {
      if (code == PROGRESS_STATEMENT && !done && Desk().Text(Desk().Item(progress, IDC_PROGRESS_LINE)) == "2") {
        done = true;
        taken = c.input(progress);
        afterInput = ButtonsOf(progress);
        openAfterInput = Desk().IsVisible(progress);
      }
      if (code == PROGRESS_ABORTED) {
        afterAborted = ButtonsOf(progress);
        openAfterAborted = Desk().IsVisible(progress);
      }
    };
    std::vector<std::string> lines;
    hooks.closed = [&](WindowHandle dialog, intptr_t) {
      if (dialog == progress) lines = ListOf(dialog);
    };
    clock.slept = 0;
    CProgressDlg dialog(&runLog, &clock);
    ASSERT_TRUE(Init(dialog, runDir.Write("script.sql", kThreeStatements), c.unattended));
    EXPECT_EQ(Run(dialog), IDOK);
    hooks.closed = nullptr;
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(clock.slept > 0, c.taken) << "the abort request waits on the dialog's clock";
    EXPECT_EQ(afterInput, c.afterInput);
    EXPECT_TRUE(openAfterInput);
    EXPECT_EQ(dialog.IsAborted(), c.aborts);
    const std::string logText = tolvex_test::ReadFile(caseLog);
    ASSERT_FALSE(lines.empty());
    if (c.aborts) {
      // Statement 2 was finished; statement 3 never ran.
      EXPECT_EQ(Rows("SELECT a FROM t"), (std::vector<tolvex_test::Row>{{"1"}}));
      EXPECT_EQ(lines.back(), tolvex_test::Text(IDS_LIST_ABORTED));
      EXPECT_EQ(lines[lines.size() - 2], "INSERT INTO t VALUES (1)");
      EXPECT_EQ(afterAborted, (Buttons{true, true, false}));
      EXPECT_TRUE(openAfterAborted);
      EXPECT_EQ(ui_test::Count(logText, tolvex_test::Text(IDS_TOLVEX_ABORTED)), 1);
      EXPECT_EQ(ui_test::Count(logText, "wurde beendet"), 0);
    } else {
      EXPECT_EQ(Rows("SELECT a FROM t ORDER BY a"), (std::vector<tolvex_test::Row>{{"1"}, {"2"}}));
      EXPECT_EQ(lines.back(), tolvex_test::Text(IDS_LIST_FINISHED));
      EXPECT_EQ(ui_test::Count(logText, tolvex_test::Text(IDS_TOLVEX_ABORTED)), 0);
    }
  }
}

TEST_F(ProgressDlgTest, AStatementMessageChangesOnlyTheLineNumberAndTheSelection) {
  std::vector<ui_test::ControlState> before;
  std::vector<std::string> differences;
  std::vector<std::string> lineNumbers;
  size_t listIndex = 0;
  onProgressOpened = [&](WindowHandle dialog) {
    const auto controls = Desk().Controls(dialog);
    listIndex = static_cast<size_t>(
        std::find(controls.begin(), controls.end(), Desk().Item(dialog, IDC_PROGRESS_LIST)) - controls.begin());
    before = ui_test::Snapshot(dialog);
  };
  onProgress = [&](int code) {
    const auto after = ui_test::Snapshot(progress);
    if (code == PROGRESS_STATEMENT) {
      lineNumbers.push_back(Desk().Text(Desk().Item(progress, IDC_PROGRESS_LINE)));
      for (size_t i = 0; i < after.size(); ++i) {
        ui_test::ControlState was = before[i];
        if (i == listIndex) was.curSel = after[i].curSel;
        if (Desk().ControlId(Desk().Controls(progress)[i]) == IDC_PROGRESS_LINE) was.text = after[i].text;
        if (!(was == after[i])) differences.push_back("control " + std::to_string(i));
      }
    }
    if (code == PROGRESS_SUCCEEDED && after[listIndex].lines != before[listIndex].lines)
      differences.push_back("a line for a success");
    before = after;
  };
  CProgressDlg dialog(&log, &clock);
  ASSERT_TRUE(Init(dialog, Script("CREATE TABLE t (a INT);\n\n-- two\nINSERT INTO t\n VALUES (1);\n"), true));
  EXPECT_EQ(Run(dialog), IDOK);
  EXPECT_EQ(differences, std::vector<std::string>{});
  EXPECT_EQ(lineNumbers, (std::vector<std::string>{"1", "4"}));
}

// The second statement comes `elapsed` milliseconds after the first line was shown.
struct LineIntervalCase {
  uint64_t elapsed;
  const char* shownAtTheSecondStatement;
};

TEST_F(ProgressDlgTest, ALineNumberIsShownAtOnceOnlyAFullIntervalAfterTheLastOne) {
  const uint64_t interval = CProgressDlg::kLineIntervalMs;
  const std::vector<LineIntervalCase> cases = {{0, "1"}, {interval - 1, "1"}, {interval, "2"}, {10 * interval, "2"}};
  for (const LineIntervalCase& c : cases) {
    SCOPED_TRACE(c.elapsed);
    dsn = tolvex_test::OdbcTestEnv::Get().AddSqliteDsn();
    clock.step = 0;
    int statements = 0;
    std::string atSecond;
    std::string atFinished;
    onProgress = [&](int code) {
      if (code == PROGRESS_STATEMENT && ++statements == 2) atSecond = LineOf(progress);
      if (code == PROGRESS_SUCCEEDED && statements == 1) clock.now += c.elapsed;
      if (code == PROGRESS_FINISHED) atFinished = LineOf(progress);
    };
    CProgressDlg dialog(&log, &clock);
    ASSERT_TRUE(Init(dialog, Script("CREATE TABLE t (a INT);\nINSERT INTO t VALUES (1);\n"), true));
    EXPECT_EQ(Run(dialog), IDOK);
    EXPECT_EQ(atSecond, c.shownAtTheSecondStatement);
    // The end shows the last line, whether the timer came or not.
    EXPECT_EQ(atFinished, "2");
  }
}

TEST_F(ProgressDlgTest, FastStatementsChangeTheLineByTheTimerOnlyAndASlowOnesLineShowsWhileItRuns) {
  // The last statement waits for a lock that this test holds until the dialog shows
  // its line; the driver gives up after its timeout, should that never happen.
  dsn = tolvex_test::OdbcTestEnv::Get().AddSqliteDsn({"Timeout=5000"});
  clock.step = 0;  // the dialog's clock stands still: only the timer may change the line
  const int fast = 400;
  std::string script = "CREATE TABLE t (a INT);\n";
  for (int i = 2; i <= fast; ++i) script += "INSERT INTO t VALUES (" + std::to_string(i) + ");\n";
  script += "INSERT INTO t VALUES (0);\n";
  const std::string slowLine = std::to_string(fast + 1);
  tolvex_test::OdbcSession blocker(dsn);
  ASSERT_TRUE(blocker.IsConnected());
  int statements = 0;
  bool locked = false;
  bool slowRunning = false;
  bool shownWhileSlowRan = false;
  int changesByStatements = 0;
  std::string shown;
  std::vector<std::chrono::steady_clock::time_point> changedAt;
  auto noteChange = [&] {
    const std::string line = LineOf(progress);
    if (line == shown) return false;
    shown = line;
    changedAt.push_back(std::chrono::steady_clock::now());
    return true;
  };
  onProgress = [&](int code) {
    if (code == PROGRESS_STATEMENT) {
      if (noteChange()) ++changesByStatements;
      if (++statements == fast + 1) locked = slowRunning = blocker.Exec("BEGIN EXCLUSIVE");
    }
    if ((code == PROGRESS_SUCCEEDED || code == PROGRESS_FAILED) && slowRunning) {
      slowRunning = false;
      blocker.Exec("COMMIT");  // it ran out of time
    }
  };
  onTimer = [&] {
    noteChange();
    if (slowRunning && shown == slowLine) {
      shownWhileSlowRan = true;
      slowRunning = false;
      EXPECT_TRUE(blocker.Exec("COMMIT")) << blocker.Error();
    }
  };
  std::string atClose;
  hooks.closed = [&](WindowHandle dialog, intptr_t) {
    if (dialog == progress) atClose = LineOf(dialog);
  };
  CProgressDlg dialog(&log, &clock);
  ASSERT_TRUE(Init(dialog, Script(script), true));
  EXPECT_EQ(Run(dialog), IDOK);
  hooks.closed = nullptr;
  EXPECT_TRUE(locked) << blocker.Error();
  EXPECT_TRUE(shownWhileSlowRan);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t"), (std::vector<tolvex_test::Row>{{std::to_string(fast)}}));
  // The first line at once, every later one by the timer, a full interval after the
  // change before.
  EXPECT_EQ(changesByStatements, 1);
  ASSERT_GE(changedAt.size(), 2u);
  for (size_t i = 1; i < changedAt.size(); ++i)
    EXPECT_GE(changedAt[i] - changedAt[i - 1], std::chrono::milliseconds(CProgressDlg::kLineIntervalMs)) << i;
  EXPECT_EQ(atClose, slowLine);
}

// How a run ends, the clock standing still so that the timer would show the line
// only an interval later.
struct RunEndCase {
  const char* name;
  const char* script;
  bool unattended;
  std::function<void(WindowHandle progress, int statement)> atStatement;
  int endCode;
  const char* lineAtTheEnd;
};

TEST_F(ProgressDlgTest, TheRunsEndAndAFailureShowTheExactLineAtOnce) {
  const std::vector<RunEndCase> cases = {
      {"finished", "CREATE TABLE t (a INT);\nINSERT INTO t VALUES (1);\n\nINSERT INTO t VALUES (2);\n", true,
       nullptr, PROGRESS_FINISHED, "4"},
      {"aborted by OK during the second statement", kThreeStatements, false,
       [](WindowHandle dialog, int statement) {
         if (statement == 2) Desk().Press(dialog, IDOK);
       },
       PROGRESS_ABORTED, "2"},
      {"failed, the user asked", "CREATE TABLE t (a INT);\nINSERT INTO missing VALUES (1);\n", false, nullptr,
       PROGRESS_FAILED, "2"},
  };
  for (const RunEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    dsn = tolvex_test::OdbcTestEnv::Get().AddSqliteDsn();
    clock.step = 0;
    int statements = 0;
    std::string atEnd;
    std::string whenAsked;
    onProgress = [&](int code) {
      if (code == PROGRESS_STATEMENT && c.atStatement) c.atStatement(progress, ++statements);
      if (code == c.endCode) atEnd = LineOf(progress);
    };
    onErrorOpened = [&](WindowHandle error) {
      whenAsked = LineOf(progress);
      Desk().Press(error, IDOK);  // "Weiter"
    };
    CProgressDlg dialog(&log, &clock);
    ASSERT_TRUE(Init(dialog, Script(c.script), c.unattended));
    EXPECT_EQ(Run(dialog), IDOK);
    EXPECT_EQ(atEnd, c.lineAtTheEnd);
    if (c.endCode == PROGRESS_FAILED) {
      EXPECT_EQ(whenAsked, c.lineAtTheEnd);
    }
  }
}

TEST_F(ProgressDlgTest, SixHundredFailuresLeaveTheNewestFiveHundredLines) {
  std::string script;
  for (int i = 1; i <= 600; ++i) script += "INSERT INTO missing VALUES (" + std::to_string(i) + ");\n";
  int largest = 0;
  int smallestAfterCap = 1000;
  onProgress = [&](int code) {
    const int count = static_cast<int>(ListOf(progress).size());
    largest = std::max(largest, count);
    if (code == PROGRESS_FAILED && count > 500) smallestAfterCap = std::min(smallestAfterCap, count);
  };
  std::vector<std::string> lines;
  std::vector<std::string> newestThree;
  std::vector<std::string> newestAll;
  hooks.closed = [&](WindowHandle dialog, intptr_t) {
    if (dialog != progress) return;
    lines = ListOf(dialog);
    newestThree = Desk().NewestLines(Desk().Item(dialog, IDC_PROGRESS_LIST), 3);
    newestAll = Desk().NewestLines(Desk().Item(dialog, IDC_PROGRESS_LIST), 100000);
  };
  CProgressDlg dialog(&log, &clock);
  ASSERT_TRUE(Init(dialog, Script(script), true));
  EXPECT_EQ(Run(dialog), IDOK);  // unattended: closes by itself
  hooks.closed = nullptr;
  EXPECT_LE(largest, 502);
  EXPECT_GE(smallestAfterCap, 501);
  EXPECT_GE(lines.size(), 500u);
  EXPECT_LE(lines.size(), 502u);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 1], tolvex_test::Text(IDS_LIST_FINISHED));
  EXPECT_EQ(lines[lines.size() - 2], tolvex_test::Text(IDS_LIST_FAILED));
  EXPECT_EQ(lines[lines.size() - 3], "INSERT INTO missing VALUES (600)");
  EXPECT_NE(lines.front(), tolvex_test::Text(IDS_LIST_STARTED));
  // A reader that follows the list gets the newest lines alone.
  EXPECT_EQ(newestThree, std::vector<std::string>(lines.end() - 3, lines.end()));
  EXPECT_EQ(newestAll, lines);
  EXPECT_EQ(ui_test::Count(tolvex_test::ReadFile(logPath), tolvex_test::Text(IDS_LOG_ERROR_HEAD, {""})), 600);
}

TEST_F(ProgressDlgTest, TheHorizontalExtentGrowsWithWiderLinesAndShrinksWhenTheWidestIsTrimmed) {
  // The headless font is 6 pixels a character; a border 1 pixel.
  auto extentOf = [](const std::string& line) { return 6 * static_cast<int>(line.size()) + 3; };
  const std::string wide = "INSERT INTO missing VALUES ('" + std::string(200, 'w') + "')";
  const std::string narrow = "INSERT INTO missing VALUES (0)";
  std::string script = wide + ";\n";
  for (int i = 0; i < 260; ++i) script += narrow + ";\n";
  std::vector<int> extents;  // after each message that changed it
  int notTheWidestLine = 0;
  onProgress = [&](int) {
    const int extent = Desk().HorizontalExtent(Desk().Item(progress, IDC_PROGRESS_LIST));
    if (extents.empty() || extents.back() != extent) extents.push_back(extent);
    int widest = 0;
    for (const std::string& line : ListOf(progress)) widest = std::max(widest, extentOf(line));
    if (extent != widest) ++notTheWidestLine;
  };
  CProgressDlg dialog(&log, &clock);
  ASSERT_TRUE(Init(dialog, Script(script), true));
  EXPECT_EQ(Run(dialog), IDOK);
  // The list's start line, then the wide statement; once it has been trimmed
  // away, the widest line left is a narrow statement.
  EXPECT_EQ(extents, (std::vector<int>{extentOf(tolvex_test::Text(IDS_LIST_STARTED)), extentOf(wide), extentOf(narrow)}));
  EXPECT_EQ(notTheWidestLine, 0);
}

TEST_F(ProgressDlgTest, AScriptThatCannotBeOpenedWhenTheWorkerStartsLetsTheDialogClose) {
  for (const bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "interactive");
    bool okEnabledAtRunFailed = false;
    onProgressOpened = nullptr;
    onProgress = [&](int code) {
      if (code == PROGRESS_RUN_FAILED) okEnabledAtRunFailed = Desk().IsEnabled(Desk().Item(progress, IDOK));
    };
    CProgressDlg dialog(&log, &clock);
    const std::string script = Script(kThreeStatements);
    ASSERT_TRUE(Init(dialog, script, unattended));
    std::remove(script.c_str());
    EXPECT_EQ(Run(dialog), IDOK);
    EXPECT_TRUE(okEnabledAtRunFailed);
    EXPECT_EQ(closer.Pressed(), !unattended);
    EXPECT_TRUE(dialog.RunFailed());
    EXPECT_FALSE(dialog.IsAborted());
  }
  EXPECT_EQ(ui_test::Count(tolvex_test::ReadFile(logPath), "kann nicht ge\366ffnet werden"), 2);
}

TEST_F(ProgressDlgTest, TheErrorDialogIsOwnedByTheDisabledProgressDialogAndItsAbortEndsTheRun) {
  WindowHandle errorOwner = nullptr;
  WindowHandle progressWindow = nullptr;
  bool progressEnabledMeanwhile = true;
  std::string shownStatement;
  onErrorOpened = [&](WindowHandle error) {
    errorOwner = Desk().Owner(error);
    progressWindow = progress;
    progressEnabledMeanwhile = Desk().IsEnabled(progress);
    shownStatement = Desk().Text(Desk().Item(error, IDC_STATEMENT));
    EXPECT_FALSE(Desk().Press(progress, IDOK));
    EXPECT_TRUE(Desk().Press(error, IDCANCEL));  // "Abbrechen"
  };
  std::vector<std::string> lines;
  Buttons afterAborted{};
  onProgress = [&](int code) {
    if (code == PROGRESS_ABORTED) afterAborted = ButtonsOf(progress);
  };
  hooks.closed = [&](WindowHandle dialog, intptr_t) {
    if (dialog == progress) lines = ListOf(dialog);
  };
  CProgressDlg dialog(&log, &clock);
  ASSERT_TRUE(Init(dialog, Script("CREATE TABLE t (a INT);\nINSERT INTO missing VALUES (1);\n"
                                  "INSERT INTO t VALUES (2);\n"),
                   false));
  EXPECT_EQ(Run(dialog), IDOK);
  hooks.closed = nullptr;
  EXPECT_NE(progressWindow, nullptr);
  EXPECT_EQ(errorOwner, progressWindow);
  EXPECT_FALSE(progressEnabledMeanwhile);
  EXPECT_EQ(shownStatement, "INSERT INTO missing VALUES (1)");
  EXPECT_TRUE(dialog.IsAborted());
  EXPECT_EQ(afterAborted, (Buttons{true, true, false}));
  EXPECT_EQ(lines, (std::vector<std::string>{tolvex_test::Text(IDS_LIST_STARTED), "INSERT INTO missing VALUES (1)",
                                             tolvex_test::Text(IDS_LIST_FAILED), "INSERT INTO missing VALUES (1)",
                                             tolvex_test::Text(IDS_LIST_ABORTED)}));
  EXPECT_TRUE(Rows("SELECT a FROM t").empty());
  const std::string logText = tolvex_test::ReadFile(logPath);
  const size_t error = logText.find(tolvex_test::Text(IDS_LOG_ERROR_HEAD, {"2"}));
  const size_t abort = logText.find("wurde abgebrochen");
  EXPECT_NE(error, std::string::npos);
  EXPECT_NE(abort, std::string::npos);
  EXPECT_LT(error, abort);
}

#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
// The address space of this process, now, in bytes.
rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      rlim_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

// Shows the dialog with no room left for another thread's stack; 0 when it could be
// closed as expected (interactive: "OK" at once; unattended: by itself), aborted,
// with the reason in the log.
int ShowWithoutRoomForAThread(ProgressDlgTest& test, bool unattended) {
  const std::string logPath = test.dir.Path(unattended ? "unattended.log" : "interactive.log");
  CRunLog log(logPath);
  CProgressDlg dialog(&log);
  if (!test.Init(dialog, test.Script(kThreeStatements), unattended)) return 10;
  bool okUsable = false;
  test.hooks.closer = nullptr;  // no room for its thread either: the test presses itself
  test.hooks.opened = [&](WindowHandle window) {
    const WindowHandle ok = Desk().Item(window, IDOK);
    okUsable = Desk().IsEnabled(ok) && (unattended || Desk().IsVisible(ok));
    if (!unattended) Desk().Press(window, IDOK);
  };
  const rlimit limit{AddressSpaceInUse() + (2u << 20), RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 11;
  if (dialog.DoModal(nullptr) != IDOK) return 12;
  if (!okUsable) return 13;
  if (!dialog.IsAborted()) return 14;
  const std::string logText = tolvex_test::ReadFile(logPath);
  if (ui_test::Count(logText, "Der Verarbeitungsthread konnte nicht gestartet werden") != 1) return 15;
  // pthread_create's own code (EAGAIN), not the errno its failed stack allocation left.
  if (ui_test::Count(logText, "gestartet werden: Resource temporarily unavailable") != 1) return 16;
  return 0;
}

TEST_F(ProgressDlgTest, AWorkerThatCannotBeStartedLeavesAnAbortedDialogThatCanBeClosed) {
  // A fresh process: a forked one could reuse the stack of an earlier test's thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "interactive");
    EXPECT_EXIT(std::_Exit(ShowWithoutRoomForAThread(*this, unattended)), ::testing::ExitedWithCode(0), "");
  }
}
#endif

}  // namespace
