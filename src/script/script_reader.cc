#include "script/script_reader.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/platform.h"

namespace {

// The run removed from the end of a completed statement.
const char kTrailingRun[] = "; \t\r\n";

inline bool IsTerminatorBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// What a statement needs to know of one of its lines, found in one pass.
//
// Literals: outside a literal an apostrophe opens one; inside, a doubled
// apostrophe is passed over and any other closes it. Either way every
// apostrophe flips the state, so a literal is open exactly when the text holds
// an odd number of apostrophes. Terminator: the text's last character other
// than blank, tab, CR and LF is the last such character of the latest line that
// has one. Lines are joined by one blank or LF, neither an apostrophe nor the
// start of a double-byte character (should a line end in a lead byte, the pair
// it forms with the join is no terminator either), so both follow from each
// line on its own, and a statement of a million lines costs no more than its
// length instead of a scan and a copy of the whole text after every line.
struct LineFacts {
  int64_t lines = 0;                // by the numbering rule
  bool oddApostrophes = false;      // flips the literal state
  bool hasText = false;             // a character other than blank, tab, CR, LF
  bool endsWithTerminator = false;  // the last of those is ";"
  size_t textEnd = 0;               // offset just after the last of those
};

LineFacts Examine(const CString& line) {
  LineFacts facts;
  const char* p = line.str().data();
  const char* const end = p + line.str().size();
  int64_t crs = 0;
  bool endsWithCr = false;
  bool odd = false;
  char last = '\0';
  bool hasText = false;
  while (p < end) {
    const size_t step = platform::CharStep(p, end);
    if (step == 1) {
      const char c = *p;
      endsWithCr = c == '\r';
      crs += endsWithCr;
      odd ^= c == '\'';
      if (!IsTerminatorBlank(c)) {
        last = c;
        hasText = true;
        facts.textEnd = static_cast<size_t>(p + 1 - line.str().data());
      }
    } else {
      endsWithCr = false;
      last = '\0';  // a double-byte character is no terminator
      hasText = true;
      facts.textEnd = static_cast<size_t>(p + step - line.str().data());
    }
    p += step;
  }
  // One line per CR, and one more unless the line ends in a CR.
  facts.lines = endsWithCr ? crs : crs + 1;
  facts.oddApostrophes = odd;
  facts.hasText = hasText;
  facts.endsWithTerminator = last == ';';
  return facts;
}

// True when `offset` of `text` begins a character; `from` is a known start of one.
bool IsCharStart(const std::string& text, size_t from, size_t offset) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  size_t at = from;
  while (at < offset) at += platform::CharSize(begin + at, end);
  return at == offset;
}

// The rule of a terminator other than ";": the text up to `textEnd` (its
// trailing blanks, tabs, CRs and LFs left out) ends with `terminator` outside a
// literal. The caller knows that no literal is open at the end, so only an
// apostrophe of the terminator itself could stand inside one (and always does).
// `lineStart` is where the line that holds `textEnd` begins in `text`.
bool EndsWithOwnTerminator(const std::string& text, size_t textEnd, const std::string& terminator,
                           size_t lineStart) {
  if (textEnd < terminator.size()) return false;
  const size_t start = textEnd - terminator.size();
  if (text.compare(start, terminator.size(), terminator) != 0) return false;
  if (terminator.find('\'') != std::string::npos) return false;
  // Lines are joined by a single-byte character, so each line begins a character.
  return !platform::kMultiByteCodePage || IsCharStart(text, start >= lineStart ? lineStart : 0, start);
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
  return file.Open(fileName, CStdioFile::modeRead | CStdioFile::shareDenyWrite | CStdioFile::typeBinary);
}

bool CScriptReader::NextStatement(CScriptStatement** statement) {
  ReadStatement();
  if (current.complete) ReadPragma();
  *statement = &current;
  return true;
}

void CScriptReader::ReadStatement() {
  std::string text;
  bool literalOpen = false;
  bool endsWithTerminator = false;
  // Pending text of blanks, tabs, CRs and LFs only (the empty last line of a CR LF
  // file) is no lost statement.
  bool hasText = false;
  size_t textEnd = 0;  // in `text`, just after its last character other than blank, tab, CR, LF
  size_t textLineStart = 0;  // where the line that holds it begins
  CString line;
  for (;;) {
    if (!file.ReadString(line)) {
      current.complete = false;
      current.unterminated = hasText && !file.ReadFailed();
      return;
    }
    const LineFacts facts = Examine(line);
    const int32_t number = lineCounter + 1;
    lineCounter += facts.lines;
    if (literalOpen) {
      if (listener != nullptr) listener->OnLine(line, number, LINE_IN_LITERAL);
      text += '\n';
    } else {
      if (line.str().starts_with("--")) {  // comment line
        const ScriptLineKind kind = ReadSetting(line) ? LINE_SETTING : LINE_COMMENT;
        if (listener != nullptr) listener->OnLine(line, number, kind);
        continue;
      }
      if (listener != nullptr) listener->OnLine(line, number, LINE_TEXT);
      if (text.empty())
        current.line = static_cast<int32_t>(std::min<int64_t>(lineCounter, std::numeric_limits<int32_t>::max()));
      else
        text += ' ';
    }
    const size_t lineStart = text.size();
    text += line.str();
    literalOpen ^= facts.oddApostrophes;
    hasText |= facts.hasText;
    if (facts.hasText) {
      endsWithTerminator = facts.endsWithTerminator;
      textEnd = lineStart + facts.textEnd;
      textLineStart = lineStart;
    }
    if (literalOpen) continue;

    const bool ownTerminator = terminator != kDefaultTerminator;
    if (ownTerminator ? !EndsWithOwnTerminator(text, textEnd, terminator.str(), textLineStart) : !endsWithTerminator)
      continue;
    CString statementText(std::move(text));
    if (ownTerminator)  // the trailing blanks and the terminator once; a ";" before it stays
      statementText.str().resize(textEnd - static_cast<size_t>(terminator.GetLength()));
    else
      statementText.TrimRight(kTrailingRun);
    current.terminator = terminator;
    current.abortOnError = abortOnError;
    current.blockLine = blockLine;
    current.complete = true;
    current.unterminated = false;
    current.execText = statementText;
    current.text = std::move(statementText);
    return;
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
    while (p < end && *p != ' ') p += platform::CharStep(p, end);
    current.ignoreCodes.push_back(CString(item, static_cast<int>(p - item)));
  } while (p < end);
}

bool CScriptReader::ReadSetting(const CString& line) {
  CPragmaLine pragma = ParsePragmaLine(line);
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
