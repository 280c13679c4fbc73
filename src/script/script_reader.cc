#include "script/script_reader.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/platform.h"

namespace {

// The run removed from the end of a statement ended by ";".
const char kTrailingRun[] = "; \t\r\n";
// The run removed from the end of a statement ended by a line of its own (GO, "/").
const char kTrailingBlanks[] = " \t\r\n";

// True when `offset` of `text` begins a character; `from` is a known start of one.
bool IsCharStart(TextEncoding encoding, const std::string& text, size_t from, size_t offset) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  size_t at = from;
  while (at < offset) at += ScriptCharStep(encoding, begin + at, end);
  return at == offset;
}

// The rule of a terminator other than ";": the text up to `textEnd` (its
// trailing blanks, tabs, CRs and LFs left out) ends with `terminator` outside a
// literal. The caller knows that no literal is open at the end, so only an
// apostrophe of the terminator itself could stand inside one (and always does).
// `lineStart` is where the line that holds `textEnd` begins in `text`.
bool EndsWithOwnTerminator(TextEncoding encoding, const std::string& text, size_t textEnd,
                           const std::string& terminator, size_t lineStart) {
  if (textEnd < terminator.size()) return false;
  const size_t start = textEnd - terminator.size();
  if (text.compare(start, terminator.size(), terminator) != 0) return false;
  if (terminator.find('\'') != std::string::npos) return false;
  // Lines are joined by a single-byte character, so each line begins a character.
  if (encoding == TEXT_CODE_PAGE && !platform::kMultiByteCodePage) return true;
  return IsCharStart(encoding, text, start >= lineStart ? lineStart : 0, start);
}

// The value of a setting line's directive, without the blanks, tabs and CR around it.
CString SettingValue(CString value) {
  value.TrimLeft(" \t");
  value.TrimRight(" \t\r");
  return value;
}

}  // namespace

bool CScriptReader::Open(const CString& name) {
  fileName = name;
  lineCounter = linesBefore;
  terminator = kDefaultTerminator;
  abortOnError = false;
  blockLine = 0;
  beforeFirstStatement = true;
  onceLine = 0;
  onceId = CString();
  if (!file.Open(fileName, CStdioFile::modeRead | CStdioFile::shareDenyWrite | CStdioFile::typeBinary)) return false;
  ReadEncoding();
  batches = dbType == DbType::MSSQL && HoldsBatchSeparator();
  return true;
}

void CScriptReader::ReadEncoding() {
  // Found on a file of its own, so that the reading proper begins at the start
  // with a read error, where there is one, still ahead of it.
  scriptEncoding = ScriptFileEncoding(fileName);
  encoding = scriptEncoding.encoding;
  quoteRules.encoding = encoding;
  // The mark is no text: the first line begins after it, and is a comment line
  // when "--" follows it. A pragma line is read again, as the setting it is.
  file.Seek(scriptEncoding.reason == ENCODING_MARK ? kUtf8BomLength : 0);
}

void CScriptReader::SetDbType(DbType scriptType) {
  dbType = scriptType;
  quoteRules = QuoteRulesOf(dbType);
}

bool CScriptReader::HoldsBatchSeparator() {
  // sqlcmd's rule: in a script with GO lines only GO ends a batch, so the whole
  // script must be known before its first statement ends.
  const int64_t start = file.GetPosition();
  char quote = 0;
  bool found = false;
  CString line;
  while (!found && file.ReadString(line)) {
    const bool outside = quote == 0;
    // Only an apostrophe changes whether a literal is open (MSSQL has no other quote).
    if (line.str().find('\'') != std::string::npos) quote = ScanLine(line.str(), quote, quoteRules).quoteAtEnd;
    found = outside && !line.str().starts_with("--") && ClassifyLine(line.str(), dbType, true).form == FORM_SEPARATOR;
  }
  file.Seek(start);
  return found;
}

void CScriptReader::NextStatement(CScriptStatement** statement) {
  ReadStatement();
  if (current.complete) ReadPragma();
  *statement = &current;
}

void CScriptReader::Complete(CString text, CString clientCommand) {
  current.terminator = terminator;
  current.abortOnError = abortOnError;
  current.encoding = encoding;
  current.blockLine = blockLine;
  current.complete = true;
  current.unterminated = false;
  current.clientCommand = std::move(clientCommand);
  if (current.clientCommand.IsEmpty() && dbType == DbType::DB400)
    current.clientCommand = Db400ClientCommand(text.str());
  current.execText = text;
  current.text = std::move(text);
}

void CScriptReader::ReadStatement() {
  std::string text;
  char quote = 0;              // the quote of the literal open at the end of the text
  bool lineHadRemark = false;  // the last line appended ended in a remark
  bool plsqlBlock = false;     // the text began a PL/SQL block, which only a "/" line ends
  bool endsWithTerminator = false;
  // Pending text of blanks, tabs, CRs, LFs and remarks only (the empty last line
  // of a CR LF file) is no lost statement.
  bool hasText = false;
  size_t textEnd = 0;        // in `text`, just after its last character other than blank, tab, CR, LF outside a remark
  size_t textLineStart = 0;  // where the line that holds it begins
  CString line;
  for (;;) {
    if (!file.ReadString(line)) {
      current.complete = false;
      current.unterminated = hasText && !file.ReadFailed();
      // sqlcmd runs the batch after the last GO at the end of the file.
      if (current.unterminated && batches && !OwnTerminator()) {
        text.resize(textEnd);
        Complete(std::move(text));
      }
      return;
    }
    lineScan = ScanLine(line.str(), quote, quoteRules, listener != nullptr ? &lineClasses : nullptr);
    const CLineScan& facts = lineScan;
    const int32_t number = lineCounter + 1;
    lineCounter += facts.lines;
    if (quote != 0) {
      if (listener != nullptr) listener->OnLine(line, number, LINE_IN_LITERAL);
      text += '\n';
    } else {
      if (line.str().starts_with("--")) {  // comment line
        const ScriptLineKind kind = ReadSetting(line) ? LINE_SETTING : LINE_COMMENT;
        if (listener != nullptr) listener->OnLine(line, number, kind);
        continue;
      }
      CLineForm form = ClassifyLine(line.str(), dbType, hasText);
      // While a "--pragma delimiter:" terminator is in force, its rule alone ends statements.
      if (form.form == FORM_SEPARATOR && OwnTerminator()) form.form = FORM_TEXT;
      if (form.form == FORM_COMMENT || form.form == FORM_DELIMITER || form.form == FORM_SEPARATOR) {
        if (form.form == FORM_DELIMITER) terminator = form.value;
        if (listener != nullptr)
          listener->OnLine(line, number,
                           form.form == FORM_COMMENT     ? LINE_COMMENT
                           : form.form == FORM_DELIMITER ? LINE_SETTING
                                                         : LINE_SEPARATOR);
        if (form.form != FORM_SEPARATOR || !hasText) continue;
        // The statement before the line ends; a PL/SQL block keeps its final ";".
        text.resize(textEnd);
        CString statementText(std::move(text));
        if (!plsqlBlock && !batches) statementText.TrimRight(kTrailingRun);
        return Complete(std::move(statementText));
      }
      if (listener != nullptr) listener->OnLine(line, number, LINE_TEXT);
      if (form.form == FORM_CLIENT_COMMAND) {
        beforeFirstStatement = false;
        current.line = static_cast<int32_t>(std::min<int64_t>(lineCounter, std::numeric_limits<int32_t>::max()));
        CString command(line.str());
        command.TrimLeft(kTrailingBlanks);
        command.TrimRight(kTrailingRun);
        return Complete(std::move(command), CString(std::move(form.value)));
      }
      if (text.empty())
        current.line = static_cast<int32_t>(std::min<int64_t>(lineCounter, std::numeric_limits<int32_t>::max()));
      else
        text += lineHadRemark ? '\n' : ' ';  // a remark ends where its author ended it
    }
    const size_t lineStart = text.size();
    text += line.str();
    quote = facts.quoteAtEnd;
    lineHadRemark = facts.remark != kNoRemark;
    if (facts.hasText) {
      beforeFirstStatement = false;
      hasText = true;
      endsWithTerminator = facts.endsWithSemicolon;
      textEnd = lineStart + facts.textEnd;
      textLineStart = lineStart;
    }
    // A line that ends with ";" inside its remark ends the statement as it always
    // has, the remark kept: scripts written for that rule run as before.
    if (!endsWithTerminator && facts.remarkEndsWithSemicolon && quote == 0 && !OwnTerminator()) {
      hasText = true;
      endsWithTerminator = true;
      textEnd = lineStart + facts.remarkTextEnd;
    }
    if (quote != 0) continue;

    const bool ownTerminator = OwnTerminator();
    if (ownTerminator ? !EndsWithOwnTerminator(encoding, text, textEnd, terminator.str(), textLineStart)
                      : !endsWithTerminator || batches || plsqlBlock)
      continue;
    if (!ownTerminator && dbType == DbType::ORACLE && BeginsPlsqlBlock(text)) {
      plsqlBlock = true;
      continue;
    }
    if (!ownTerminator && dbType == DbType::SQLITE && InsideSqliteTrigger(text.substr(0, textEnd))) continue;
    // A remark after the terminator stays out of the text.
    text.resize(textEnd);
    CString statementText(std::move(text));
    if (ownTerminator)  // the trailing blanks and the terminator once; a ";" before it stays
      statementText.str().resize(textEnd - static_cast<size_t>(terminator.GetLength()));
    else
      statementText.TrimRight(kTrailingRun);
    return Complete(std::move(statementText));
  }
}

void CScriptReader::ReadPragma() {
  current.ignoreCodes.clear();
  const int64_t position = file.GetPosition();
  CString line;
  if (!file.ReadString(line)) return;
  CPragmaLine pragma = ParsePragmaLine(line);
  if (pragma.directive != PRAGMA_IGNORE) {
    file.Seek(position);  // read again for the next statement, as a comment line if it is one
    return;
  }
  ++lineCounter;
  if (listener != nullptr) listener->OnLine(line, lineCounter, LINE_PRAGMA);
  CString& rest = pragma.value;
  rest.TrimRight(" \t\r");
  // Items are separated by blanks only; a bare "ignore:" gives one empty item.
  const char* p = rest.GetString();
  const char* const end = p + rest.GetLength();
  do {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char* const item = p;
    while (p < end && *p != ' ') p += ScriptCharStep(encoding, p, end);
    current.ignoreCodes.push_back(CString(item, static_cast<int>(p - item)));
  } while (p < end);
}

bool CScriptReader::ReadSetting(const CString& line) {
  CPragmaLine pragma = ParsePragmaLine(line);
  // The first line's encoding pragma was taken at Open; anywhere else it is a comment.
  if (pragma.directive == PRAGMA_ENCODING) {
    TextEncoding named = TEXT_CODE_PAGE;
    return lineCounter == linesBefore + 1 && EncodingNamed(pragma.value, named);
  }
  const bool inHead = beforeFirstStatement;
  beforeFirstStatement = false;
  if (pragma.directive == PRAGMA_ONCE) {
    if (!inHead) return false;
    onceLine = static_cast<int32_t>(std::min<int64_t>(lineCounter, std::numeric_limits<int32_t>::max()));
    onceId = SettingValue(std::move(pragma.value));
    return true;
  }
  // Any other pragma line, taken or not, ends the part where the once line may stand.
  if (pragma.directive == PRAGMA_NONE) beforeFirstStatement = inHead;
  if (pragma.directive == PRAGMA_DELIMITER) {
    CString value = SettingValue(std::move(pragma.value));
    if (value.IsEmpty()) return false;
    terminator = std::move(value);
    return true;
  }
  if (pragma.directive == PRAGMA_ONERROR) {
    const CString value = SettingValue(std::move(pragma.value));
    if (value == kOnErrorAbort) {
      abortOnError = true;
    } else if (value == kOnErrorContinue) {
      abortOnError = false;
    } else {
      return false;
    }
    return true;
  }
  if (pragma.directive == PRAGMA_TRANSACTION) return ReadBlockLine(SettingValue(std::move(pragma.value)));
  return false;
}

bool CScriptReader::ReadBlockLine(const CString& value) {
  if (value == kTransactionBegin && blockLine == 0) {
    blockLine = static_cast<int32_t>(std::min<int64_t>(lineCounter, std::numeric_limits<int32_t>::max()));
    return true;
  }
  if (value == kTransactionCommit && blockLine != 0) {
    blockLine = 0;
    return true;
  }
  return false;
}
