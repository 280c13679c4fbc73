// Single-row INSERTs on MariaDB in one transaction, in paired rounds, each run's
// rows counted afterwards:
//
//   bench_transactions [--rounds N] [STATEMENTS]           (default 20,000)
//     Tolvex with the INSERTs in one "--pragma transaction:begin" block against
//     Tolvex with the same script without the block lines (a commit per statement).
//   bench_transactions --client [--rounds N] [STATEMENTS]  (default 46,000)
//     Tolvex against the mariadb client on the same script: the INSERTs between
//     "SET autocommit=0" and "COMMIT", as mysqldump-style data scripts hold them.
//
// Both sides connect inside their measurement; the table is emptied before each run.
// The server is one of the benchmark's own (tests/support/mariadb.sh).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

int main(int argc, char** argv) {
  bool client = false;
  int rounds = 5;
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--client") == 0)
      client = true;
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      count = std::atoi(argv[i]);
  }
  if (count <= 0) count = client ? 46000 : 20000;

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
  return 0;
}
