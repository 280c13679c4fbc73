// Folders and files of the tests: every test writes below one root in the build
// tree, never into the checkout or the current directory.
#pragma once

#include <string>

namespace tolvex_test {

// A folder of the test's own below the tests' root, removed with everything in it
// when the object goes (kept when TOLVEX_KEEP_TEST_DIR is set). Its path holds
// none of "tmp", "temp", "log" and ".svn", below which a checksum run records
// nothing; the root is chosen for that at configure time.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The native path of `relative` (with "/") below the folder; the folder itself
  // for "".
  std::string Path(const std::string& relative = "") const;
  // Writes a file, creating the folders above it; returns its path.
  std::string Write(const std::string& relative, const std::string& content) const;
  void MakeDir(const std::string& relative) const;

 private:
  std::string path_;
  int creator_ = 0;  // a forked child that exits leaves the folder to its parent
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes `content` as the whole file, creating the folders above it.
bool WriteFile(const std::string& path, const std::string& content);

}  // namespace tolvex_test
