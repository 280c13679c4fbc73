// A whole script run through the exported Tolvex function, unattended, with the
// progress dialog (headless), the worker thread and the run log, next to a plain
// ODBC loop executing the same statements with the same commit text, in the same
// run and on the same data source settings.
//
//   bench_tolvex [STATEMENTS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "entry/stack.h"
#include "odbc_test_env.h"
#include "plugin_stack.h"
#include "plain_odbc_loop.h"
#include "platform/platform.h"
#include "platform/window.h"

extern "C" void Tolvex(WindowHandle parentWindow, int stringSize, char* variables, plugin::stack_t** stackTop);

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStringSize = 1024;
constexpr int kRounds = 4;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// A fresh database per run, with no fsync and the journal in memory, so that both
// sides measure the calls rather than the disk.
std::string NewDsn(int serial) {
  tolvex_test::OdbcTestEnv& env = tolvex_test::OdbcTestEnv::Get();
  return env.AddDsn(tolvex_test::OdbcTestEnv::kSqliteDriver,
                    {"Database=" + env.Dir() + "/bench" + std::to_string(serial) + ".db", "SyncPragma=OFF",
                     "JournalMode=MEMORY"});
}

std::string CallTolvex(const std::vector<std::string>& params) {
  plugin::stack_t* top = nullptr;
  tolvex_test::PushParameters(&top, kStringSize, params);
  char variables[64] = {};
  Tolvex(nullptr, kStringSize, variables, &top);
  const std::vector<std::string> left = tolvex_test::TakeStack(&top, kStringSize);
  return left.empty() ? std::string() : left.front();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  tolvex_test::OdbcTestEnv& env = tolvex_test::OdbcTestEnv::Get();
  const std::string script = env.Dir() + "/bench.sql";
  const std::string log = env.Dir() + "/bench.log";
  std::vector<std::string> statements = {"CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(40))"};
  for (int i = 1; i < count; ++i)
    statements.push_back("INSERT INTO bench (id, name) VALUES (" + std::to_string(i) + ", 'Zeile " +
                         std::to_string(i) + "')");
  {
    std::ofstream out(script, std::ios::binary);
    for (const std::string& statement : statements) out << statement << ";\n";
  }

  Clock::duration tolvexBest = Clock::duration::max();
  Clock::duration plainBest = Clock::duration::max();
  int serial = 0;
  // Alternate which side goes first, so neither profits from running second.
  for (int round = 0; round < kRounds; ++round) {
    Clock::duration tolvexTime{};
    Clock::duration plainTime{};
    for (int turn = 0; turn < 2; ++turn) {
      if ((round + turn) % 2 == 0) {
        const std::string dsn = NewDsn(++serial);
        std::remove(log.c_str());
        const auto start = Clock::now();
        const std::string result = CallTolvex({"SQLITE", dsn, "", "", "", "0", script, log, "0", "1"});
        tolvexTime = Clock::now() - start;
        if (result != "OK") {
          std::fprintf(stderr, "bench_tolvex: Tolvex answered \"%s\"\n", result.c_str());
          return 1;
        }
      } else {
        const std::string dsn = NewDsn(++serial);
        PlainOdbcLoop plain(dsn);
        if (!plain.IsConnected()) {
          std::fprintf(stderr, "bench_tolvex: cannot connect to %s\n", dsn.c_str());
          return 1;
        }
        int succeeded = 0;
        const auto start = Clock::now();
        for (const std::string& statement : statements)
          if (plain.Execute(statement.c_str())) ++succeeded;
        plainTime = Clock::now() - start;
        if (succeeded != count) {
          std::fprintf(stderr, "bench_tolvex: %d of %d statements succeeded in the plain loop\n", succeeded, count);
          return 1;
        }
      }
    }
    tolvexBest = std::min(tolvexBest, tolvexTime);
    plainBest = std::min(plainBest, plainTime);
    std::printf("round %d: Tolvex %.3f s, plain loop %.3f s\n", round + 1, Seconds(tolvexTime), Seconds(plainTime));
  }
  std::printf("statements:                 %d\n", count);
  std::printf("Tolvex (unattended, best):  %.3f s  %.2f us/statement\n", Seconds(tolvexBest),
              Seconds(tolvexBest) * 1e6 / count);
  std::printf("plain ODBC loop (best):     %.3f s  %.2f us/statement\n", Seconds(plainBest),
              Seconds(plainBest) * 1e6 / count);
  std::printf("ratio Tolvex / plain:       %.4f  (overhead %+.2f %%, goal < 10 %%)\n",
              Seconds(tolvexBest) / Seconds(plainBest), (Seconds(tolvexBest) / Seconds(plainBest) - 1) * 100);
  return 0;
}
