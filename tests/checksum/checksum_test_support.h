// Helpers of the checksum tests: a real directory tree in a temporary folder,
// and the independent checksum oracle (expected_digest.py).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace checksum_test {

// A temporary folder, removed with everything in it when the object goes.
class CTempTree {
 public:
  CTempTree();
  ~CTempTree();
  CTempTree(const CTempTree&) = delete;
  CTempTree& operator=(const CTempTree&) = delete;

  // Native path of `relative` (with "/") below the folder.
  std::string Path(const std::string& relative) const;
  // The same path as the system spells it, with "\".
  std::string Internal(const std::string& relative) const;
  // Writes a file, creating the directories above it.
  void Write(const std::string& relative, const std::string& content) const;
  void MakeDir(const std::string& relative) const;
  void Symlink(const std::string& target, const std::string& relative) const;
  void Remove(const std::string& relative) const;

 private:
  std::string root_;
};

// Runs a program (no shell) and returns what it wrote to standard output;
// `status` gets its exit status.
std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr);

// Program name -> checksum of every native path, from Python's hashlib.
std::map<std::string, std::string> PythonDigests(const std::vector<std::string>& nativePaths);

}  // namespace checksum_test
