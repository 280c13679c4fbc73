#pragma once

#include <cstdint>
#include <vector>

#include "db/db_connection.h"
#include "log/run_log.h"
#include "base/cstring.h"
#include "platform/env.h"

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

  bool Prepare(CString dbType, CString dataSource, CString userName, CString password, CString baseDir);
  bool Run();
  // A candidate was not recorded, or the commit failed, although the run went on.
  bool LostWork() const { return lostWork; }

  void ListFiles(CString pattern, CStringList* files);
  bool IsCandidate(CString path);
  bool IsInWebTree(CString path);
  bool HasScriptExtension(CString path);
  bool RecordFiles(CString recorder, CStringList* files, int32_t action);

  CString ProgramName(const CString& path);
  CString FileDigest(CString path);

 private:
  CDbConnection db;
  CString dbType;
  CString dataSource;
  CString userName;
  CString password;
  CString baseDir;
  CRunLog* log;
  platform::Env* env;
  bool lostWork = false;
  // FileDigest's read block, allocated on first use and kept for the run.
  std::vector<unsigned char> digestBlock;
};
