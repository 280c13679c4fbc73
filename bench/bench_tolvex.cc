// A whole script run through the exported Tolvex function, with the progress dialog
// (headless), the worker thread and the run log, next to a plain
// ODBC loop executing the same statements with the same commit text, in the same
// process, in paired rounds. Each side's work is checked afterwards by counting the
// rows it left in the database: an unattended run answers "OK" also when every
// statement failed.
//
//   bench_tolvex [--mariadb] [--rounds N] [--mode unattended|interactive|silent]
//                [--handover-floor] [STATEMENTS]
//
// --mode (default unattended): interactive runs wait for "OK" at the end, which a
// user of the benchmark's own presses once the run is over (in the measurement);
// silent runs are a silent installation's (the dialog hidden, the run unattended).
//
// --handover-floor measures, instead of Tolvex, the plain loop handing each statement
// over twice to a second thread and back, as Tolvex's worker does with its dialog,
// through two atomics both threads spin on: the least any synchronous hand-over of
// two messages a statement can cost on this machine, against the plain loop alone.
// SQLite (default, 100,000 statements): a fresh database per run, no fsync, the
// journal in memory, so both sides measure the calls rather than the disk.
// --mariadb (default 3,000 statements): a MariaDB server of the benchmark's own
// (tests/support/mariadb.sh), the table dropped before each run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atomic_hand_over.h"
#include "headless/desktop.h"
#include "progress_dialog_closer.h"
#include "odbc_test_env.h"
#include "paired_rounds.h"
#include "tolvex_call.h"
#include "plain_odbc_loop.h"
#include "platform/platform.h"

namespace {

enum class Mode { Unattended, Interactive, Silent };

// The user of an interactive run: presses "OK" once the run is over.
class Closer final : public headless::IWindowObserver {
 public:
  Closer() { headless::Desktop().SetObserver(this); }
  ~Closer() { headless::Desktop().SetObserver(nullptr); }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  void DialogOpened(headless::IDesktop& desktop, WindowHandle dialog) override { closer_.Opened(desktop, dialog); }
  void DialogClosed(headless::IDesktop&, WindowHandle dialog, intptr_t) override { closer_.Closed(dialog); }
  void MessageHandled(headless::IDesktop&, WindowHandle window, unsigned message, uintptr_t wParam, intptr_t,
                      intptr_t) override {
    closer_.Handled(window, message, wParam);
  }
  void ThreadEnded(headless::IDesktop&) override { closer_.ThreadEnded(); }

 private:
  tolvex_host::ProgressDialogCloser closer_;
};

// Where a run writes: a data source with an empty database, fresh for every run.
class Target {
 public:
  virtual ~Target() = default;
  virtual const char* DbType() const = 0;
  // The data source for the next run, its table gone.
  virtual std::string Fresh() = 0;
  virtual const std::string& User() const = 0;
  virtual const std::string& Password() const = 0;

  // The rows the run left.
  long CountRows(const std::string& dsn) const {
    tolvex_test::OdbcSession session(dsn, User(), Password());
    const std::vector<tolvex_test::Row> rows = session.Query("SELECT COUNT(*) FROM bench");
    return rows.size() == 1 && rows[0][0] ? std::atol(rows[0][0]->c_str()) : -1;
  }
};

class SqliteTarget : public Target {
 public:
  const char* DbType() const override { return "SQLITE"; }
  std::string Fresh() override {
    tolvex_test::OdbcTestEnv& env = tolvex_test::OdbcTestEnv::Get();
    return env.AddDsn(tolvex_test::OdbcTestEnv::kSqliteDriver,
                      {"Database=" + env.Dir() + "/bench" + std::to_string(++serial_) + ".db", "SyncPragma=OFF",
                       "JournalMode=MEMORY"});
  }
  const std::string& User() const override { return none_; }
  const std::string& Password() const override { return none_; }

 private:
  int serial_ = 0;
  std::string none_;
};

class MariaDbTarget : public Target {
 public:
  bool Start() {
    if (!server_.Start()) return false;
    dsn_ = tolvex_test::OdbcTestEnv::Get().AddMariaDbDsn(server_.Server());
    return true;
  }
  const char* DbType() const override { return "MYSQL"; }
  std::string Fresh() override {
    tolvex_test::OdbcSession session(dsn_, User(), Password());
    session.Exec("DROP TABLE IF EXISTS bench");
    return dsn_;
  }
  const std::string& User() const override { return server_.Server().user; }
  const std::string& Password() const override { return server_.Server().password; }

 private:
  tolvex_test::PrivateMariaDb server_;
  std::string dsn_;
};

}  // namespace

int main(int argc, char** argv) {
  bool mariaDb = false;
  bool handoverFloor = false;
  Mode mode = Mode::Unattended;
  const char* modeName = "unattended";
  int rounds = 10;
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mariadb") == 0)
      mariaDb = true;
    else if (std::strcmp(argv[i], "--handover-floor") == 0)
      handoverFloor = true;
    else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
      modeName = argv[++i];
      if (std::strcmp(modeName, "interactive") == 0) {
        mode = Mode::Interactive;
      } else if (std::strcmp(modeName, "silent") == 0) {
        mode = Mode::Silent;
      } else if (std::strcmp(modeName, "unattended") != 0) {
        std::fprintf(stderr, "bench_tolvex: --mode takes unattended, interactive or silent\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      count = std::atoi(argv[i]);
  }
  if (count <= 1) count = mariaDb ? 3000 : 100000;

  std::unique_ptr<Target> target;
  if (mariaDb) {
    auto server = std::make_unique<MariaDbTarget>();
    if (!server->Start()) {
      std::fprintf(stderr, "bench_tolvex: the MariaDB server did not start\n");
      return 1;
    }
    target = std::move(server);
  } else {
    target = std::make_unique<SqliteTarget>();
  }

  tolvex_test::OdbcTestEnv& env = tolvex_test::OdbcTestEnv::Get();
  const std::string script = env.Dir() + "/bench.sql";
  const std::string log = env.Dir() + "/bench.log";
  std::vector<std::string> statements = {"CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(40))"};
  for (int i = 1; i < count; ++i)
    statements.push_back("INSERT INTO bench (id, name) VALUES (" + std::to_string(i) + ", 'Zeile " + std::to_string(i) +
                         "')");
  {
    std::ofstream out(script, std::ios::binary);
    for (const std::string& statement : statements) out << statement << ";\n";
  }
  const long rowsExpected = count - 1;

  auto checkRows = [&](const char* side, const std::string& dsn) {
    const long rows = target->CountRows(dsn);
    if (rows != rowsExpected)
      std::fprintf(stderr, "bench_tolvex: %s left %ld rows, not %ld\n", side, rows, rowsExpected);
    return rows == rowsExpected;
  };
  std::optional<Closer> closer;
  if (mode == Mode::Interactive) closer.emplace();
  auto runTolvex = [&] {
    const std::string dsn = target->Fresh();
    std::remove(log.c_str());
    RunCost cost = MeasureCall([&] {
      return CallTolvex({target->DbType(), dsn, target->User(), target->Password(), "", "0", script, log, "0",
                         mode == Mode::Interactive ? "0" : "1"},
                        mode == Mode::Silent) == "OK";
    });
    cost.workDone = cost.workDone && checkRows("Tolvex", dsn);
    return cost;
  };
  auto runLoop = [&](bool handsOver) {
    const std::string dsn = target->Fresh();
    std::optional<AtomicHandOver> handOver;
    if (handsOver) handOver.emplace();
    RunCost cost = MeasureCall([&] {
      // Connected in the measurement, as Tolvex connects in its own.
      PlainOdbcLoop plain(dsn, target->User(), target->Password());
      int succeeded = 0;
      for (const std::string& statement : statements) {
        if (handOver) handOver->HandOver();
        if (plain.Execute(statement.c_str())) ++succeeded;
        if (handOver) handOver->HandOver();
      }
      return plain.IsConnected() && succeeded == count;
    });
    const bool answered = !handOver || handOver->Stop();
    cost.workDone = cost.workDone && answered && checkRows("the plain loop", dsn);
    return cost;
  };

  const std::string measuredName = std::string(modeName) + " Tolvex";
  std::printf("%s, %d statements, %s against a plain ODBC loop\n", mariaDb ? "MariaDB" : "SQLite", count,
              handoverFloor ? "the plain loop with two atomic hand-overs a statement" : measuredName.c_str());
  PairedRounds paired(handoverFloor ? "handed over" : "Tolvex", "plain loop");
  auto measured = [&] { return handoverFloor ? runLoop(true) : runTolvex(); };
  auto baseline = [&] { return runLoop(false); };
  for (int round = 0; round < rounds; ++round) {
    if (!paired.Run(round, measured, baseline)) {
      std::fprintf(stderr, "bench_tolvex: round %d did not do its work\n", round + 1);
      return 1;
    }
  }
  paired.Print(stdout, count, "statement");
  return 0;
}
