// What CDbConnection::Execute costs beyond the ODBC calls it makes: 100,000
// statements on SQLite through Execute, against a plain loop of the same calls
// (allocate, execute, execute "Commit", free) on a second connection to the same
// database, measured in the same run in alternating rounds.
//
//   bench_execute [STATEMENTS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "db/db_connection.h"
#include "odbc_test_env.h"
#include "plain_odbc_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 20;
// A statement that succeeds and changes a row, as a script's statements do.
constexpr char kStatement[] = "UPDATE ZPH000CHK SET CHKSTA = 1 WHERE CHKPRG = 'bench'";

// The same ODBC calls as Execute makes for a statement that succeeds.
int RunPlain(PlainOdbcLoop& plain, int statements) {
  int succeeded = 0;
  for (int i = 0; i < statements; ++i)
    if (plain.Execute(kStatement)) ++succeeded;
  return succeeded;
}

int RunExecute(CDbConnection& db, int statements) {
  int succeeded = 0;
  for (int i = 0; i < statements; ++i)
    if (db.Execute(kStatement, TEXT_CODE_PAGE, true).Ok()) ++succeeded;
  return succeeded;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int statements = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int perRound = statements / kRounds;

  // No fsync and the rollback journal in memory: both loops then measure the
  // calls rather than the disk, which would drown a difference of a few percent.
  tolvex_test::OdbcTestEnv& env = tolvex_test::OdbcTestEnv::Get();
  const std::string dsn = env.AddDsn(tolvex_test::OdbcTestEnv::kSqliteDriver,
                                     {"Database=" + env.Dir() + "/bench.db", "SyncPragma=OFF", "JournalMode=MEMORY"});
  {
    tolvex_test::OdbcSession setup(dsn);
    if (!setup.ExecFile(tolvex_test::SourcePath("examples/ddl/sqlite.sql")) ||
        !setup.Exec("INSERT INTO ZPH000CHK (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES ('bench', 1, 'BENCH', '')")) {
      std::fprintf(stderr, "bench_execute: cannot set up %s: %s\n", dsn.c_str(), setup.Error().c_str());
      return 1;
    }
  }

  CDbConnection db;
  PlainOdbcLoop plain(dsn);
  const CDbStatus connected = db.Connect("SQLITE", dsn.c_str(), "", "");
  if (!connected.Ok() || !plain.IsConnected()) {
    std::fprintf(stderr, "bench_execute: cannot connect to %s: %s\n", dsn.c_str(), connected.Diag().sqlMsg.GetString());
    return 1;
  }

  // Warm both paths up, then alternate which goes first in each round.
  RunExecute(db, perRound / 10);
  RunPlain(plain, perRound / 10);
  Clock::duration executeTime{};
  Clock::duration plainTime{};
  int executeSucceeded = 0;
  int plainSucceeded = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      if ((round + turn) % 2 == 0) {
        executeSucceeded += RunExecute(db, perRound);
        executeTime += Clock::now() - start;
      } else {
        plainSucceeded += RunPlain(plain, perRound);
        plainTime += Clock::now() - start;
      }
    }
  }

  const int total = perRound * kRounds;
  std::printf("statements per side:        %d (%d rounds)\n", total, kRounds);
  std::printf("CDbConnection::Execute:     %.3f s  %.2f us/statement  (%d succeeded)\n", Seconds(executeTime),
              Seconds(executeTime) * 1e6 / total, executeSucceeded);
  std::printf("plain ODBC loop:            %.3f s  %.2f us/statement  (%d succeeded)\n", Seconds(plainTime),
              Seconds(plainTime) * 1e6 / total, plainSucceeded);
  std::printf("ratio Execute / plain:      %.4f  (overhead %+.2f %%, goal < 5 %%)\n",
              Seconds(executeTime) / Seconds(plainTime), (Seconds(executeTime) / Seconds(plainTime) - 1) * 100);
  return executeSucceeded == total && plainSucceeded == total ? 0 : 1;
}
