#pragma once

#include <ctime>
#include <utility>

#include "base/stdio_file.h"
#include "platform/env.h"
#include "platform/platform.h"
#include "script/script_statement.h"

constexpr int LOG_ERROR = 1;
constexpr int LOG_CORRECTION = 2;

// Told of every entry of a run log as it is written, whether or not the file takes it.
class IRunLogListener {
 public:
  virtual ~IRunLogListener() = default;
  // A plain entry, without its time stamp, encoded as `encoding` says; it may span lines.
  virtual void OnLine(const CString& text, TextEncoding encoding) = 0;
  // A LOG_ERROR or LOG_CORRECTION entry for `statement`.
  virtual void OnStatement(const CScriptStatement& statement, int kind) = 0;
};

// The run log: every entry opens the file, appends one time-stamped text and
// closes it again, so an abrupt end loses nothing written before.
//
// Its encoding is the one of the file's first bytes: UTF-8 after the UTF-8 byte
// order mark, else the code page (also when it cannot be read, only appended to);
// so an existing log keeps the encoding it has.
// A new (or empty) log gets the encoding SetNewLogEncoding gave (the code page
// unless told), with the mark when that is UTF-8. Entries are converted to it;
// in a code-page log a character the code page lacks becomes what the system's
// conversion makes of it ("?").
class CRunLog {
 public:
  explicit CRunLog(CString path, platform::Env* env = platform::Env::Default())
      : env(env), file(env), path(std::move(path)) {}
  virtual ~CRunLog() = default;

  // Before the first entry: the encoding a log that does not exist yet is created in.
  void SetNewLogEncoding(TextEncoding newEncoding) { newLogEncoding = newEncoding; }

  // `text` is encoded as `textEncoding` says.
  void WriteLine(CString text, TextEncoding textEncoding = TEXT_CODE_PAGE);
  // The same for text of the installer's parameters' encoding (a path in it).
  void WriteParameterLine(CString text) { WriteLine(std::move(text), platform::kParameterEncoding); }
  void WriteStatement(const CScriptStatement* statement, int kind);
  // The current local time as "dd.mm.yyyy hh:mm:ss " (with the blank).
  CString TimeStamp();
  // The same for a given local time, as the conversion fills it.
  static CString TimeStamp(const std::tm& local);
  // `text`, encoded as `textEncoding` says, goes to the file in the log's encoding.
  void AppendToFile(CString text, TextEncoding textEncoding = TEXT_CODE_PAGE);
  // The text an entry gives for a statement (in `textEncoding`): the whole text up to
  // kLoggedStatementBytes, else its start and a line with its length (a rejected
  // statement of 200 MB would add 200 MB to the log; the database is given the
  // whole text all the same).
  static CString LoggedStatement(const CString& text, TextEncoding textEncoding = TEXT_CODE_PAGE);
  static constexpr size_t kLoggedStatementBytes = 64 * 1024;

  // How long an entry waits for a log file another holder shuts it out of (a
  // second installer writing its entry, an editor), in steps of kShutOutStep
  // milliseconds; the entry is lost after that, and later entries of the same log
  // try once without waiting: one held for good costs one wait, not one per entry.
  static constexpr unsigned kShutOutWaitMilliseconds = 2000;
  static constexpr unsigned kShutOutStepMilliseconds = 50;
  // Looks at the path before the call's first entry. A missing folder of it is made
  // (FolderNotMade when that fails: the entries will be lost). A path that is no
  // regular file (a folder, a link, a device, a FIFO) or that is `scriptFile` itself
  // is Refused: no entry goes to the file from now on, the listener still hears
  // them. `reason` is the text that says so.
  enum class PathCheck { Usable, FolderNotMade, Refused };
  PathCheck CheckPath(const CString& scriptFile, CString& reason);
  // An entry was lost: the log could not be opened, or writing it failed (a full
  // disk; the log then keeps none of it). Not for a log without a path, which
  // keeps nothing by design.
  bool EntryLost() const { return entryLost; }
  // `listener` (null: none) hears of every entry from now on, while the log is used.
  void SetListener(IRunLogListener* newListener) { listener = newListener; }

 private:
  // Opens the file for one entry, waiting the bounded time while another holder
  // shuts it out.
  bool OpenForEntry();
  // The encoding of a log that holds entries already, read from its first bytes.
  TextEncoding ExistingLogEncoding();
  static void EscapeControlBytes(CString& text);
  // The file opened for an entry is the one the earlier entries went to, or a new,
  // empty one in its place; `empty`: it holds nothing.
  bool StillTheLog(bool empty);
  // Cuts the log back to `size` bytes after an entry could not be written whole.
  void DropTornEntry(int64_t size);

  platform::Env* env;
  CStdioFile file;
  CString path;
  IRunLogListener* listener = nullptr;
  bool refused = false;
  bool waitedInVain = false;
  bool entryLost = false;
  platform::FileIdentity logIdentity;
  bool logIdentityKnown = false;
  TextEncoding newLogEncoding = TEXT_CODE_PAGE;
  // Found out at the first entry written, from the file as it stands then.
  TextEncoding encoding = TEXT_CODE_PAGE;
  bool encodingKnown = false;
};
