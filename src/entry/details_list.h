#pragma once

#include <functional>

#include "platform/cstring.h"
#include "log/run_log.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace plugin {

// Adds every run-log entry of a call as one line to the installer's details list
// ("Show details"), when the installer takes such lines (see DetailsListWanted)
// and has a window.
class CDetailsList : public IRunLogListener {
 public:
  // Takes each line as UTF-8 text.
  using LineSink = std::function<void(const CString& line)>;

  // Into the details list of installer window `installer`, in `language` (the
  // log's German entries shown in it); `sink` takes the place of the list.
  explicit CDetailsList(WindowHandle installer, platform::Language language = platform::Language::German);
  CDetailsList(WindowHandle installer, LineSink sink, platform::Language language = platform::Language::German);

  void OnLine(const CString& text, TextEncoding encoding) override;
  void OnStatement(const CScriptStatement& statement, int kind) override;

  // `text` on one line: each line end (CR LF, LF or CR) and tab becomes a blank.
  static CString OneLine(const CString& text);
  // A failure as "Zeile N: SqlCode C, SqlState S: message -- statement", a
  // correction as "Korrektur: SqlCode C, SqlState S: message -- statement", with
  // the statement's first kStatementCharacters characters; UTF-8 text, so that
  // every character of a UTF-8 script's statement is shown.
  static CString StatementLine(const CScriptStatement& statement, int kind,
                               platform::Language language = platform::Language::German);
  // The first `count` characters of UTF-8 text.
  static CString FirstCharacters(const CString& utf8, int count);
  static constexpr int kStatementCharacters = 200;

 private:
  bool wanted;
  LineSink sink;
  platform::Language language;
};

}  // namespace plugin
