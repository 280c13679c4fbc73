// Starts programs without a shell, as the tests and benchmarks need them.
#pragma once

#include <string>
#include <vector>

namespace tolvex_test {

struct ProgramResult {
  int status = -1;        // the exit status (127: it could not be started); -1 when it did not exit
  std::string output;     // what it wrote to standard output
  double seconds = 0;     // from the start to the end, for the benchmarks
  double cpuSeconds = 0;  // user and system time of the program and its children
};

// Runs argv[0] (looked up in PATH) with the rest as its arguments and the
// environment of this process, and waits for its end. The program is killed when
// the calling thread ends first, also by a kill of the process.
ProgramResult RunProgram(const std::vector<std::string>& argv);

}  // namespace tolvex_test
