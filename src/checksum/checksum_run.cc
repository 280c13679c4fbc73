#include "checksum/checksum_run.h"

#include <cstdio>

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

bool IsExcludedName(const CString& name) {
  for (const char* excluded : kExcludedNames)
    if (platform::EqualsNoCase(name, excluded)) return true;
  return false;
}

bool EndsWithBackslash(const CString& text) { return text.Right(1) == "\\"; }

// The table operations answer with the ODBC return code when the database took the
// row and with its native code otherwise.
bool RowWritten(int32_t code) { return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO; }

}  // namespace

bool CChecksumRun::Prepare(CString dbType, CString dataSource, CString userName, CString password,
                           CString baseDir) {
  this->dbType = dbType;
  this->dataSource = dataSource;
  this->userName = userName;
  this->password = password;
  // The installer may spell a native path; from here on every path has "\" separators.
  this->baseDir = platform::ToInternalPath(baseDir);
  if (!EndsWithBackslash(this->baseDir)) this->baseDir += "\\";

  const int suffixLength = static_cast<int>(sizeof kPhpDirectorySuffix) - 1;
  CString tail = this->baseDir.Right(suffixLength);
  tail.MakeUpper();
  if (tail != kPhpDirectorySuffix) return false;

  if (db.Connect(this->dbType, this->dataSource, this->userName, this->password)) return true;
  log->WriteLine(db.GetErrorText());
  return false;
}

bool CChecksumRun::Run() {
  const CString pattern = baseDir + kAllFiles;
  log->WriteLine(platform::LoadResourceString(IDS_CHECKSUMS_STARTED));
  CStringList files;
  ListFiles(pattern, &files);
  RecordFiles(kRecorderName, &files, kActionRecorded);
  log->WriteLine(platform::LoadResourceString(IDS_CHECKSUMS_FINISHED));
  return true;
}

void CChecksumRun::ListFiles(CString pattern, CStringList* files) {
  platform::CFileSearch search;
  if (!search.FindFirst(pattern)) return;
  const CString prefix = pattern.Right(3) == kAllFiles ? pattern.Left(pattern.GetLength() - 3) : pattern;
  do {
    const CString& name = search.Name();
    if (!search.IsDirectory()) {
      files->push_back(prefix + name);
      continue;
    }
    if (name == "." || name == ".." || IsExcludedName(name)) continue;
    // A directory reached through a link may lead back to an ancestor; the walk
    // would never end. Files reached through links are listed all the same.
    if (search.IsLink()) continue;
    CString subPattern = prefix + name;
    if (!EndsWithBackslash(subPattern)) subPattern += "\\";
    ListFiles(subPattern + kAllFiles, files);
  } while (search.FindNext());
}

bool CChecksumRun::IsCandidate(CString path) { return IsInWebTree(path) && HasScriptExtension(path); }

bool CChecksumRun::IsInWebTree(CString path) {
  CString lower = path;
  lower.MakeLower();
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

bool CChecksumRun::RecordFiles(CString recorder, CStringList* files, int32_t action) {
  platform::CFileSearch existence;
  for (size_t index = 0; index < files->size(); ++index) {
    const CString path = (*files)[index];
    if (!IsCandidate(path)) continue;

    existence.Close();
    CString fullPath;
    const bool present = path.GetLength() < kMaxPath && existence.FindFirst(path) &&
                         platform::FullPath(path, kMaxPath, fullPath);
    if (present) {
      const CString checksum = FileDigest(path);
      const CString program = ProgramName(path);
      int32_t written = db.UpdateStatus(recorder, program, checksum, kStatusRecorded);
      if (written == db.noRowCode) written = db.InsertStatus(recorder, program, checksum);
      if (!RowWritten(written) || !RowWritten(db.InsertLog(kLogId, program, action))) lostWork = true;
    } else {
      const CString program = ProgramName(path);
      // A file that was never recorded has no status row to mark.
      const int32_t marked = db.MarkMissing(recorder, program);
      if ((!RowWritten(marked) && marked != db.noRowCode) || !RowWritten(db.InsertLog(kLogId, program, kActionMissing)))
        lostWork = true;
    }
  }
  existence.Close();
  if (!RowWritten(db.Commit())) lostWork = true;
  return true;
}

CString CChecksumRun::ProgramName(const CString& path) {
  CString name = path;
  name.MakeLower();
  const int start = name.Find("\\htdocs");
  if (start >= 0) name = name.Mid(start + 1);
  return name;
}

CString CChecksumRun::FileDigest(CString path) {
  const CString program = ProgramName(path);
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
