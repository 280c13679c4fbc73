#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace tolvex_test {

ProgramResult RunProgram(const std::vector<std::string>& argv) {
  ProgramResult result;
  int pipeEnds[2];
  // Close-on-exec: only the program's standard output holds the pipe, not a
  // server it leaves running, whose copy would keep the read below waiting.
  if (argv.empty() || pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The program ends with the one that waits for it, also when that one is killed
    // (a benchmark stopped by hand would leave its tolvex-host running). What the
    // program starts itself, as the MariaDB script starts its server, lives on.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    dup2(pipeEnds[1], STDOUT_FILENO);
    execvp(args[0], args.data());
    constexpr char kCannotStart[] = "tolvex_test: cannot start ";
    (void)!write(STDERR_FILENO, kCannotStart, sizeof kCannotStart - 1);
    (void)!write(STDERR_FILENO, args[0], strlen(args[0]));
    (void)!write(STDERR_FILENO, "\n", 1);
    _exit(127);
  }
  close(pipeEnds[1]);
  if (pid < 0) {
    close(pipeEnds[0]);
    std::fprintf(stderr, "tolvex_test: cannot start %s\n", argv[0].c_str());
    return result;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tolvex_test
