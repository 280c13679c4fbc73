#include "checksum/checksum_run.h"

#include <cstdio>
#include <utility>

#include "checksum/md5.h"
#include "platform/platform.h"
#include "res/resource.h"

namespace {

// The file types of the web application that are recorded.
constexpr const char* kScriptExtensions[] = {".php", ".js", ".tpl", ".inc", ".htm", ".html"};
// Work and version-control directories: never entered, and no recorded path
// may contain one of these words anywhere.
constexpr const char* kExcludedNames[] = {"tmp", "temp", "log", ".svn"};
// Only files of the web application's own PHP tree are recorded.
constexpr const char* kWebTreePaths[] = {"\\htdocs\\varellion\\varellion_php\\"};

const char kPhpDirectorySuffix[] = "VARELLION_PHP\\";
const char kAllFiles[] = "*.*";
const char kRecorderName[] = "BREMKOL";
const char kLogId[] = "00000";
constexpr int32_t kActionRecorded = 4;
constexpr int32_t kActionMissing = 3;
constexpr int32_t kStatusRecorded = 1;
// MAX_PATH: the longest path Windows' file functions accept, terminator included.
constexpr int kMaxPath = 260;
// Room for the full path of a base directory given relative to a deep working directory.
constexpr size_t kFullPathRoom = 32768;
// Database failures logged in full; later ones are only counted, so that a
// table that is missing does not bury the log under one entry per file.
constexpr int kLoggedDbFailures = 20;

bool IsExcludedName(const CString& name) {
  for (const char* excluded : kExcludedNames)
    if (platform::EqualsNoCase(name, excluded)) return true;
  return false;
}

bool EndsWithBackslash(const CString& text) { return text.Right(1) == "\\"; }

// The system's text for the last error, without the line end it comes with.
CString SystemErrorText() {
  CString text = platform::LastSystemErrorText();
  text.TrimRight("\r\n");
  return text;
}

CString Decimal(int64_t value) { return FormatString("%lld", static_cast<long long>(value)); }

}  // namespace

bool CChecksumRun::Prepare(CString dbType, const CString& dataSource, const CString& userName,
                           const CString& password, CString baseDir) {
  // The installer may spell a native path; from here on every path has "\" separators.
  this->baseDir = platform::ToInternalPath(baseDir);
  if (!EndsWithBackslash(this->baseDir)) this->baseDir += "\\";

  const int suffixLength = static_cast<int>(sizeof kPhpDirectorySuffix) - 1;
  CString tail = this->baseDir.Right(suffixLength);
  tail.MakeUpper();
  if (tail != kPhpDirectorySuffix) return false;

  // A directory that cannot be searched would record nothing and look like success.
  platform::CFileSearch search;
  if (!search.FindFirst(this->baseDir + kAllFiles)) {
    log->WriteParameterLine(platform::FormatParameterInserts(
        IDS_BASE_DIR_NOT_SEARCHED, {baseDir, platform::ToParameterText(SystemErrorText())}));
    return false;
  }
  search.Close();

  if (!db.Connect(std::move(dbType), dataSource, userName, password)) {
    log->WriteLine(db.GetErrorText());
    return false;
  }
  LogExcludedBaseDirectory(baseDir);
  return true;
}

bool CChecksumRun::Run() {
  const CString pattern = baseDir + kAllFiles;
  log->WriteLine(platform::LoadResourceString(IDS_CHECKSUMS_STARTED));
  const bool recorded = RecordFiles(kRecorderName, pattern, kActionRecorded);
  log->WriteLine(platform::LoadResourceString(IDS_CHECKSUMS_FINISHED));
  return recorded;
}

// Every path below a base directory whose own path holds an excluded word fails
// the filter, so nothing can be recorded: said once rather than not at all.
void CChecksumRun::LogExcludedBaseDirectory(const CString& givenBaseDir) {
  CString lower = baseDir;
  platform::LowerParameterText(lower);
  CString full;
  if (!platform::FullPath(lower, kFullPathRoom, full)) full = lower;
  for (const char* excluded : kExcludedNames) {
    if (full.Find(excluded) < 0) continue;
    log->WriteParameterLine(platform::FormatParameterInserts(IDS_BASE_DIR_EXCLUDED, {givenBaseDir, excluded}));
    lostWork = true;
    return;
  }
}

void CChecksumRun::WalkFiles(CString pattern, const std::function<void(const CString& path)>& visit) {
  platform::CFileSearch search;
  if (!search.FindFirst(pattern)) return;
  const CString prefix = pattern.Right(3) == kAllFiles ? pattern.Left(pattern.GetLength() - 3) : pattern;
  do {
    const CString& name = search.Name();
    if (!search.IsDirectory()) {
      visit(prefix + name);
      continue;
    }
    if (name == "." || name == ".." || IsExcludedName(name)) continue;
    // A directory reached through a link may lead back to an ancestor; the walk
    // would never end. Files reached through links are visited all the same.
    if (search.IsLink()) continue;
    CString subPattern = prefix + name;
    if (!EndsWithBackslash(subPattern)) subPattern += "\\";
    WalkFiles(subPattern + kAllFiles, visit);
  } while (search.FindNext());
}

bool CChecksumRun::IsCandidate(CString path) { return IsInWebTree(path) && HasScriptExtension(path); }

bool CChecksumRun::IsInWebTree(CString path) {
  CString lower = path;
  platform::LowerParameterText(lower);
  // The buffer holds no more than the copy: a relative path, whose absolute
  // form is longer, is never part of the web tree.
  CString full;
  if (!platform::FullPath(lower, static_cast<size_t>(lower.GetLength()) + 1, full)) return false;
  for (const char* excluded : kExcludedNames)
    if (full.Find(excluded) >= 0) return false;
  for (const char* webTree : kWebTreePaths)
    if (full.Find(webTree) >= 0) return true;
  return false;
}

bool CChecksumRun::HasScriptExtension(CString path) {
  for (int i = path.GetLength() - 1; i >= 0; --i) {
    const char c = path.GetAt(i);
    if (c == '\\' || c == ':') return false;
    if (c != '.') continue;
    CString extension = path.Mid(i);
    extension.MakeLower();
    for (const char* scriptExtension : kScriptExtensions)
      if (extension == scriptExtension) return true;
    return false;
  }
  return false;
}

bool CChecksumRun::RecordFiles(CString recorder, CString pattern, int32_t action) {
  const bool transaction = db.BeginTransaction();
  if (!transaction) Succeeded("SQLSetConnectAttr");
  Tally tally;
  platform::CFileSearch existence;
  WalkFiles(pattern, [&](const CString& path) { RecordFile(recorder, path, action, existence, tally); });
  existence.Close();

  bool committed = false;
  if (!connectionLost) {
    db.Commit();
    committed = Succeeded("Commit");
  }
  if (!committed && transaction) {
    db.Rollback();
    Succeeded("Rollback");
    log->WriteLine(platform::LoadResourceString(IDS_CHECKSUM_ROLLED_BACK));
    tally.failed += tally.recorded + tally.markedMissing;
    tally.recorded = tally.markedMissing = 0;
  }
  if (tally.failed > 0 || !committed) lostWork = true;
  if (dbFailures > kLoggedDbFailures)
    log->WriteLine(platform::FormatResourceString(IDS_CHECKSUM_FAILURES_COUNTED, Decimal(dbFailures - kLoggedDbFailures)));
  log->WriteLine(platform::FormatResourceInserts(
      IDS_CHECKSUM_SUMMARY, {Decimal(tally.recorded), Decimal(tally.markedMissing), Decimal(tally.failed)}));
  return tally.failed == 0 && committed;
}

void CChecksumRun::RecordFile(const CString& recorder, const CString& path, int32_t action,
                              platform::CFileSearch& existence, Tally& tally) {
  if (!IsCandidate(path)) return;
  if (connectionLost) {
    ++tally.failed;
    return;
  }

  // The walk has just found the file; it may be gone by now all the same.
  existence.Close();
  CString fullPath;
  const bool present =
      existence.FindFirst(path) && platform::FullPath(path, kMaxPath, fullPath);
  // A log row tells of a status row, so it is written only after one was.
  bool written;
  if (present) {
    const CString checksum = FileDigest(path);
    const CString program = ProgramName(path);
    const int32_t updated = db.UpdateStatus(recorder, program, checksum, kStatusRecorded);
    written = Succeeded("UpdateStatus", program);
    if (written && updated == db.noRowCode) {
      db.InsertStatus(recorder, program, checksum);
      written = Succeeded("InsertStatus", program);
    }
    if (written) {
      db.InsertLog(kLogId, program, action);
      written = Succeeded("InsertLog", program);
    }
    tally.recorded += written ? 1 : 0;
  } else {
    const CString program = ProgramName(path);
    db.MarkMissing(recorder, program);
    written = Succeeded("MarkMissing", program);
    if (written) {
      db.InsertLog(kLogId, program, kActionMissing);
      written = Succeeded("InsertLog", program);
    }
    tally.markedMissing += written ? 1 : 0;
  }
  tally.failed += written ? 0 : 1;
}

bool CChecksumRun::Succeeded(const char* operation, const CString& program) {
  if (!db.LastOperationFailed()) return true;
  int32_t sqlCode = 0;
  CString sqlState;
  CString sqlMsg;
  db.GetLastDiag(sqlCode, sqlState, sqlMsg);
  // A program name is never empty: without one the failure is the transaction's.
  const unsigned textId = program.IsEmpty() ? IDS_CHECKSUM_COMMIT_FAILURE : IDS_CHECKSUM_DB_FAILURE;
  if (++dbFailures <= kLoggedDbFailures)
    log->WriteParameterLine(platform::FormatParameterInserts(
        textId, {program, operation, Decimal(sqlCode), platform::ToParameterText(sqlState),
                 platform::ToParameterText(sqlMsg)}));
  if (!connectionLost && CDbConnection::IsConnectionLostState(sqlState)) {
    connectionLost = true;
    log->WriteLine(platform::LoadResourceString(IDS_CHECKSUM_CONNECTION_LOST));
  }
  return false;
}

CString CChecksumRun::ProgramName(const CString& path) {
  CString name = path;
  platform::LowerParameterText(name);
  const int start = name.Find("\\htdocs");
  if (start >= 0) name = name.Mid(start + 1);
  return name;
}

CString CChecksumRun::FileDigest(CString path) {
  // The name's bytes in the code page, as the web application digests it: the same
  // checksum whichever build recorded the file.
  const CString program = platform::ParameterToCodePage(ProgramName(path));
  CMd5 md5;
  md5.Init();
  md5.Update(reinterpret_cast<const unsigned char*>(program.GetString()), static_cast<size_t>(program.GetLength()));

  std::FILE* file = env->OpenFile(path, "rb", false);
  if (file == nullptr) return CString();
  // One block for the whole run: memory does not grow with the files' sizes.
  if (digestBlock.empty()) digestBlock.resize(kDigestBlock);
  size_t read;
  do {
    // A read error ends the file's content as its end does.
    env->ReadFile(file, digestBlock.data(), kDigestBlock, read);
    md5.Update(digestBlock.data(), read);
  } while (read == kDigestBlock);
  env->CloseFile(file);

  unsigned char digest[16];
  md5.Final(digest);
  char hex[2 * sizeof digest + 1];
  return CString(ToHex(digest, sizeof digest, hex));
}
