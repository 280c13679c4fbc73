#include "script/script_reader.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/platform.h"

namespace {

// The run removed from the end of a completed statement.
const char kTrailingRun[] = "; \t\r\n";

// Bytes of the character at `p`; the per-character call is needed only where the
// code page has double-byte characters.
inline size_t CharStep(const char* p, const char* end) {
  return platform::kMultiByteCodePage ? platform::CharSize(p, end) : 1;
}

inline bool IsTerminatorBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool BeginsWith(const CString& text, const char* prefix, size_t prefixLength) {
  return text.str().compare(0, prefixLength, prefix) == 0;
}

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
    const size_t step = CharStep(p, end);
    if (step == 1) {
      const char c = *p;
      endsWithCr = c == '\r';
      crs += endsWithCr;
      odd ^= c == '\'';
      if (!IsTerminatorBlank(c)) {
        last = c;
        hasText = true;
      }
    } else {
      endsWithCr = false;
      last = '\0';  // a double-byte character is no terminator
      hasText = true;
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

}  // namespace

bool CScriptReader::Open(const CString& name) {
  fileName = name;
  lineCounter = linesBefore;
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
      if (BeginsWith(line, "--", 2)) {  // comment line
        if (listener != nullptr) listener->OnLine(line, number, LINE_COMMENT);
        continue;
      }
      if (listener != nullptr) listener->OnLine(line, number, LINE_TEXT);
      if (text.empty())
        current.line = static_cast<int32_t>(std::min<int64_t>(lineCounter, std::numeric_limits<int32_t>::max()));
      else
        text += ' ';
    }
    text += line.str();
    literalOpen ^= facts.oddApostrophes;
    hasText |= facts.hasText;
    if (facts.hasText) endsWithTerminator = facts.endsWithTerminator;
    if (literalOpen || !endsWithTerminator) continue;

    CString statementText(std::move(text));
    statementText.TrimRight(kTrailingRun);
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
  if (!BeginsWith(line, kPragmaPrefix, sizeof kPragmaPrefix - 1)) {
    file.Seek(position);  // read again for the next statement
    return;
  }
  CString rest = line.Mid(sizeof kPragmaPrefix - 1);
  rest.TrimLeft(" \t");
  if (!BeginsWith(rest, kIgnoreDirective, sizeof kIgnoreDirective - 1)) {
    file.Seek(position);  // then skipped as a comment line
    return;
  }
  ++lineCounter;
  if (listener != nullptr) listener->OnLine(line, lineCounter, LINE_PRAGMA);
  rest = rest.Mid(sizeof kIgnoreDirective - 1);
  rest.TrimRight(" \t\r");
  // Items are separated by blanks only; a bare "ignore:" gives one empty item.
  const char* p = rest.GetString();
  const char* const end = p + rest.GetLength();
  do {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char* const item = p;
    while (p < end && *p != ' ') p += CharStep(p, end);
    current.ignoreCodes.push_back(CString(item, static_cast<int>(p - item)));
  } while (p < end);
}
