// The programs the tests and benchmarks start end with the process that waits for
// them, also when that process is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "run_program.h"
#include "test_files.h"

namespace {

// Whether `pid` is gone or only a zombie waiting for a parent that does not reap it.
bool HasEnded(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  stat >> pidField >> name >> state;
  return state == "Z" || state == "X";
}

TEST(RunProgramTest, ReturnsTheOutputAndTheExitStatus) {
  const tolvex_test::ProgramResult result = tolvex_test::RunProgram({"sh", "-c", "echo started; exit 3"});
  EXPECT_EQ(result.output, "started\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(tolvex_test::RunProgram({"tolvex-no-such-program"}).status, 127);
}

TEST(RunProgramTest, TheProgramEndsWhenTheProcessWaitingForItIsKilled) {
  tolvex_test::TempDir dir;
  const std::string pidFile = dir.Path("program.pid");
  const pid_t waiter = fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    tolvex_test::RunProgram({"sh", "-c", "echo $$ > '" + pidFile + "'; exec sleep 60"});
    _exit(0);
  }
  pid_t program = 0;
  for (int i = 0; i < 500 && program == 0; ++i) {
    std::ifstream in(pidFile);
    if (!(in >> program)) program = 0;
    if (program == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(waiter, SIGKILL);
  waitpid(waiter, nullptr, 0);
  ASSERT_GT(program, 0) << "the program did not start";
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    ended = HasEnded(program);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) kill(program, SIGKILL);
  EXPECT_TRUE(ended) << "the program outlived the process that started it";
}

}  // namespace
