#include "checksum_test_support.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace checksum_test {

namespace fs = std::filesystem;

CTempTree::CTempTree() {
  // Below the build folder rather than /tmp: a recorded path must not contain
  // "tmp", "temp", "log" or ".svn", and the folder's name is digits for the same reason.
  static int serial = 0;
  for (int attempt = 0; attempt < 1000 && root_.empty(); ++attempt) {
    const std::string candidate = std::string(TOLVEX_TEST_TREE_ROOT) + "/tree-" + std::to_string(getpid()) + "-" +
                                  std::to_string(++serial);
    std::error_code error;
    if (fs::create_directories(candidate, error)) root_ = candidate;
  }
  if (root_.empty()) ADD_FAILURE() << "cannot create a folder below " << TOLVEX_TEST_TREE_ROOT;
  std::string lower = root_;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"tmp", "temp", "log", ".svn"})
    if (lower.find(word) != std::string::npos)
      ADD_FAILURE() << "the build folder " << root_ << " contains \"" << word << "\": nothing below it is recorded";
}

CTempTree::~CTempTree() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string CTempTree::Path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

std::string CTempTree::Internal(const std::string& relative) const {
  std::string path = Path(relative);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void CTempTree::Write(const std::string& relative, const std::string& content) const {
  const fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void CTempTree::MakeDir(const std::string& relative) const { fs::create_directories(Path(relative)); }

void CTempTree::Symlink(const std::string& target, const std::string& relative) const {
  const fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

void CTempTree::Remove(const std::string& relative) const { fs::remove(Path(relative)); }

std::string RunProgram(const std::vector<std::string>& argv, int* status) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  } else {
    ADD_FAILURE() << "cannot start " << argv[0];
  }
  close(pipeEnds[0]);
  int waitStatus = -1;
  if (spawned == 0) waitpid(pid, &waitStatus, 0);
  if (status != nullptr) *status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return output;
}

std::map<std::string, std::string> PythonDigests(const std::vector<std::string>& nativePaths) {
  std::vector<std::string> argv = {"python3", TOLVEX_EXPECTED_DIGEST_SCRIPT};
  argv.insert(argv.end(), nativePaths.begin(), nativePaths.end());
  int status = -1;
  const std::string output = RunProgram(argv, &status);
  EXPECT_EQ(status, 0) << "expected_digest.py failed";
  std::map<std::string, std::string> digests;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) digests[line.substr(0, tab)] = line.substr(tab + 1);
    start = end + 1;
  }
  EXPECT_EQ(digests.size(), nativePaths.size()) << output;
  return digests;
}

}  // namespace checksum_test
