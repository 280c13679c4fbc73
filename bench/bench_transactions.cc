// Single-row INSERTs on MariaDB in one transaction, in paired rounds, each run's
// rows counted afterwards:
//
//   bench_transactions [--rounds N] [STATEMENTS]           (default 20,000)
//     Tolvex with the INSERTs in one "--pragma transaction:begin" block against
//     Tolvex with the same script without the block lines (a commit per statement).
//   bench_transactions --client [--rounds N] [STATEMENTS]  (default 20,000)
//     Tolvex against the mariadb client on the same script: the INSERTs between
//     "SET autocommit=0" and "COMMIT", as mysqldump-style data scripts hold them.
//     Goals: wall at most 1.05, CPU at most 1.15 of the client's (the client's
//     process counted, the server's on neither side).
//   bench_transactions --sqlite [--rounds N] [STATEMENTS]  (default 100,000)
//     SQLite, the database on tmpfs (/dev/shm): Tolvex against the sqlite3 shell
//     on the same script, each statement its own transaction (goal: wall at most
//     1.05), and Tolvex with the INSERTs in one "--pragma transaction:" block
//     against the shell with them between BEGIN and COMMIT (goal: at most 1.2).
//
// Both sides connect inside their measurement; the table is emptied before each run.
// The server is one of the benchmark's own (tests/support/mariadb.sh).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "odbc_test_env.h"
#include "paired_rounds.h"
#include "tolvex_call.h"
#include "run_program.h"

namespace {

void WriteScript(const std::string& path, const std::string& before, int count, const std::string& after) {
  std::ofstream out(path, std::ios::binary);
  out << before;
  for (int i = 1; i <= count; ++i) out << "INSERT INTO bench (id, name) VALUES (" << i << ", 'Zeile " << i << "');\n";
  out << after;
}

}  // namespace

// Tolvex against the sqlite3 shell on a database in tmpfs, both ways; false when a
// round did not do its work.
bool CompareWithSqliteShell(int count, int rounds) {
  tolvex_test::OdbcTestEnv& env = tolvex_test::OdbcTestEnv::Get();
  const std::string database = "/dev/shm/tolvex_bench_" + std::to_string(getpid()) + ".db";
  const std::string dsn = env.AddDsn(tolvex_test::OdbcTestEnv::kSqliteDriver, {"Database=" + database});
  const std::string log = env.Dir() + "/bench.log";
  const std::string plain = env.Dir() + "/plain.sql";
  const std::string block = env.Dir() + "/block.sql";
  const std::string shellBlock = env.Dir() + "/shell_block.sql";
  WriteScript(plain, "", count, "");
  WriteScript(block, "--pragma transaction:begin\n", count, "--pragma transaction:commit\n");
  WriteScript(shellBlock, "BEGIN;\n", count, "COMMIT;\n");
  auto fresh = [&] {
    std::remove(database.c_str());
    return tolvex_test::RunProgram(
               {"sqlite3", database, "CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(40));"})
               .status == 0;
  };
  auto rowsDone = [&](const char* side) {
    const tolvex_test::ProgramResult rows =
        tolvex_test::RunProgram({"sqlite3", database, "SELECT COUNT(*) FROM bench;"});
    const long found = rows.status == 0 ? std::atol(rows.output.c_str()) : -1;
    if (found != count) std::fprintf(stderr, "bench_transactions: %s left %ld rows, not %d\n", side, found, count);
    return found == count;
  };
  auto runTolvex = [&](const std::string& script) {
    if (!fresh()) return RunCost{};
    std::remove(log.c_str());
    RunCost cost = MeasureCall([&] {
      return CallTolvex({"SQLITE", dsn, "", "", "", "0", script, log, "0", "1"}) == "OK";
    });
    cost.workDone = cost.workDone && rowsDone("Tolvex");
    return cost;
  };
  auto runShell = [&](const std::string& script) {
    if (!fresh()) return RunCost{};
    RunCost cost = MeasureCall([&] {
      return tolvex_test::RunProgram({"sqlite3", database, ".read " + script}).status == 0;
    });
    cost.workDone = cost.workDone && rowsDone("the sqlite3 shell");
    return cost;
  };
  struct Comparison {
    const char* title;
    const std::string* tolvexScript;
    const std::string* shellScript;
    double goal;
  } comparisons[] = {
      {"each statement its own transaction", &plain, &plain, 1.05},
      {"all in one transaction: a --pragma transaction: block / BEGIN ... COMMIT", &block, &shellBlock, 1.2},
  };
  for (const Comparison& c : comparisons) {
    std::printf("SQLite on tmpfs, %d single-row INSERTs, %s: Tolvex against the sqlite3 shell\n", count, c.title);
    PairedRounds paired("Tolvex", "sqlite3");
    for (int round = 0; round < rounds; ++round)
      if (!paired.Run(
              round, [&] { return runTolvex(*c.tolvexScript); }, [&] { return runShell(*c.shellScript); })) {
        std::fprintf(stderr, "bench_transactions: round %d did not do its work\n", round + 1);
        std::remove(database.c_str());
        return false;
      }
    paired.Print(stdout, count, "statement");
    paired.PrintGoal(stdout, "wall", c.goal);
  }
  std::remove(database.c_str());
  return true;
}

int main(int argc, char** argv) {
  bool client = false;
  bool sqlite = false;
  int rounds = 5;
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--client") == 0)
      client = true;
    else if (std::strcmp(argv[i], "--sqlite") == 0)
      sqlite = true;
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      count = std::atoi(argv[i]);
  }
  if (sqlite) return CompareWithSqliteShell(count > 0 ? count : 100000, rounds) ? 0 : 1;
  if (count <= 0) count = 20000;

  tolvex_test::PrivateMariaDb server;
  if (!server.Start()) {
    std::fprintf(stderr, "bench_transactions: the MariaDB server did not start\n");
    return 1;
  }
  const tolvex_test::MariaDbServer& own = server.Server();
  tolvex_test::OdbcTestEnv& env = tolvex_test::OdbcTestEnv::Get();
  const std::string dsn = env.AddMariaDbDsn(own);
  const std::string measuredScript = env.Dir() + "/measured.sql";
  const std::string baselineScript = env.Dir() + "/baseline.sql";
  const std::string log = env.Dir() + "/bench.log";
  if (client) {
    WriteScript(measuredScript, "SET autocommit=0;\n", count, "COMMIT;\n");
  } else {
    WriteScript(measuredScript, "--pragma transaction:begin\n", count, "--pragma transaction:commit\n");
    WriteScript(baselineScript, "", count, "");
  }

  auto fresh = [&] {
    tolvex_test::OdbcSession session(dsn, own.user, own.password);
    session.Exec("DROP TABLE IF EXISTS bench");
    return session.Exec("CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB");
  };
  auto rowsDone = [&](const char* side) {
    tolvex_test::OdbcSession session(dsn, own.user, own.password);
    const std::vector<tolvex_test::Row> rows = session.Query("SELECT COUNT(*) FROM bench");
    const long found = rows.size() == 1 && rows[0][0] ? std::atol(rows[0][0]->c_str()) : -1;
    if (found != count) std::fprintf(stderr, "bench_transactions: %s left %ld rows, not %d\n", side, found, count);
    return found == count;
  };
  auto runTolvex = [&](const char* side, const std::string& script) {
    if (!fresh()) return RunCost{};
    std::remove(log.c_str());
    RunCost cost = MeasureCall([&] {
      return CallTolvex({"MYSQL", dsn, own.user, own.password, "", "0", script, log, "0", "1"}) == "OK";
    });
    cost.workDone = cost.workDone && rowsDone(side);
    return cost;
  };
  auto runClient = [&] {
    if (!fresh()) return RunCost{};
    RunCost cost = MeasureCall([&] {
      const tolvex_test::ProgramResult result = tolvex_test::RunProgram(
          {"mariadb", "--no-defaults", "--socket=" + own.socket, "--user=" + own.user, "--password=" + own.password,
           "--database=" + own.database, "--execute=source " + measuredScript});
      return result.status == 0;
    });
    cost.workDone = cost.workDone && rowsDone("the mariadb client");
    return cost;
  };

  std::printf("MariaDB, %d single-row INSERTs: %s\n", count,
              client ? "Tolvex against the mariadb client, between SET autocommit=0 and COMMIT"
                     : "Tolvex with one transaction block against Tolvex without it");
  PairedRounds paired(client ? "Tolvex" : "block", client ? "mariadb" : "no block");
  for (int round = 0; round < rounds; ++round) {
    const bool done = client ? paired.Run(
                                   round, [&] { return runTolvex("Tolvex", measuredScript); }, runClient)
                             : paired.Run(
                                   round, [&] { return runTolvex("the block", measuredScript); },
                                   [&] { return runTolvex("the script without block", baselineScript); });
    if (!done) {
      std::fprintf(stderr, "bench_transactions: round %d did not do its work\n", round + 1);
      return 1;
    }
  }
  paired.Print(stdout, count, "statement");
  if (client) {
    paired.PrintGoal(stdout, "wall", 1.05);
    paired.PrintGoal(stdout, "cpu", 1.15);
  }
  return 0;
}
