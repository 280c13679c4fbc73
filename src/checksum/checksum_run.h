#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/db_connection.h"
#include "log/run_log.h"
#include "platform/cstring.h"
#include "platform/env.h"

namespace platform {
class CFileSearch;
}

// Records every script file of the web application's PHP tree with its MD5
// checksum in the status and log tables.
class CChecksumRun {
 public:
  // Size of the block a file is read in.
  static constexpr size_t kDigestBlock = 131076;

  // Connects and reads the files through `env`.
  explicit CChecksumRun(CRunLog* log, platform::Env* env = platform::Env::Default())
      : db(env), log(log), env(env) {}
  virtual ~CChecksumRun() = default;

  // The data source, the user name and the password stay the caller's, who wipes
  // the secrets among them once this returns: the run keeps no copy of them.
  bool Prepare(CString dbType, const CString& dataSource, const CString& userName, const CString& password,
               CString baseDir);
  // True when every candidate was recorded and the rows were committed.
  bool Run();
  // True when something the run should have recorded was not: a candidate, the
  // commit, or a base directory whose path excludes every file.
  bool LostWork() const { return lostWork; }

  // Hands every file below the directory of `pattern` ("dir\*.*") to `visit` the
  // moment the walk reaches it, depth first: nothing of the tree is kept.
  void WalkFiles(CString pattern, const std::function<void(const CString& path)>& visit);
  bool IsCandidate(CString path);
  bool IsInWebTree(CString path);
  bool HasScriptExtension(CString path);
  // Walks the tree below `pattern` and records each candidate as it is reached.
  // True when every candidate was recorded and the rows were committed.
  bool RecordFiles(CString recorder, CString pattern, int32_t action);

  CString ProgramName(const CString& path);
  CString FileDigest(CString path);

 private:
  // What RecordFiles has done so far.
  struct Tally {
    int64_t recorded = 0;
    int64_t markedMissing = 0;
    int64_t failed = 0;
  };

  // The rows of one candidate; `existence` is the search of the latest existence test.
  void RecordFile(const CString& recorder, const CString& path, int32_t action, platform::CFileSearch& existence,
                  Tally& tally);
  // Whether the operation just done on `db` succeeded; a failure is logged, for
  // the file of `program` or, without one, for the run's transaction, and one
  // that lost the connection ends the run.
  bool Succeeded(const char* operation, const CString& program = CString());
  void LogExcludedBaseDirectory(const CString& givenBaseDir);

  CDbConnection db;
  CString baseDir;
  CRunLog* log;
  platform::Env* env;
  // FileDigest's read block, allocated on first use and kept for the run.
  std::vector<unsigned char> digestBlock;
  bool lostWork = false;
  bool connectionLost = false;
  // Failed database operations of the run; the first kLoggedDbFailures are logged in full.
  int dbFailures = 0;
};
