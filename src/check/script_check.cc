#include "check/script_check.h"

#include "check/encoding_findings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "script/placeholders.h"
#include "script/pragma_line.h"
#include "script/sql_text.h"

namespace {

// Words a routine body may end with after its END ("END IF" ends an inner block).
const char* const kInnerBlockEnds[] = {"IF", "LOOP", "WHILE", "CASE", "REPEAT", "FOR"};

inline size_t CharStep(TextEncoding encoding, const std::string& text, size_t at) {
  return ScriptCharStep(encoding, text.data() + at, text.data() + text.size());
}

inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
using sql_text::EqualsNoCase;
using sql_text::IsLineBlank;
using sql_text::IsWordChar;
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

bool BeginsWithNoCase(const std::string& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return EqualsNoCase(std::string_view(text).substr(0, length), prefix);
}

// Edit distance of two short words (insertions, deletions, substitutions).
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// As the failure flow formats a native code ("%ld"): no plus sign, no leading zeros.
bool IsDecimalCode(const CString& item) {
  const std::string& s = item.str();
  const size_t digits = !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() == digits) return false;
  if (s[digits] == '0') return s.size() == 1;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(digits), s.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A set of bytes, asked in one step.
class CharacterSet {
 public:
  void Add(char c) { bits_[static_cast<unsigned char>(c)] = true; }
  bool Holds(char c) const { return bits_[static_cast<unsigned char>(c)]; }

 private:
  bool bits_[256] = {};
};

// Control characters of a statement text made visible, so each text is one line.
std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      out += FormatString("\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c))).str();
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool CScriptCheck::Check(const CString& name, const CListSettings& list, DbType type) {
  fileName = name;
  dbType = type;
  ownTransactions.clear();
  for (const CDbTypeRow& row : KnownDbTypes())
    if (dbType == DbType::COMMON || row.type == dbType) ownTransactions.push_back(COwnTransaction{row.type, {}, 0});
  CScriptReader scriptReader;
  scriptReader.SetDbType(dbType);
  scriptReader.SetLineListener(this);
  if (!scriptReader.Open(fileName)) return false;
  if (IsUtf16(fileName)) {
    // Read as 8-bit text it is NULs between letters: the plug-in refuses it, and
    // nothing else said about it would help.
    findings.push_back(CFinding{1, true,
                                "UTF-16 text: the plug-in refuses the script; save it as UTF-8 (with a "
                                "byte order mark) or in the ANSI code page"});
    return true;
  }
  reader = &scriptReader;
  for (;;) {
    pragmaLine = 0;
    CScriptStatement* statement = nullptr;
    scriptReader.NextStatement(&statement);
    if (statement->complete) {
      CheckStatement(*statement);
      CheckNulBytes();
      CheckForeignBytes();
      CheckCharacterSet(*statement);
      CheckTransactions(*statement);
      if (list.out != nullptr) {
        ListOnce(list);
        List(*statement, list);
      }
      afterTerminator = pragmaLine == 0;
      statementBefore = true;
    } else if (statement->unterminated) {
      CheckUnterminated(*statement);
    } else {
      break;
    }
    statementLines.Clear();
    statementTextPending = false;
  }
  CheckTransactionsAtEnd();
  if (list.out != nullptr) ListOnce(list);
  reader = nullptr;
  std::stable_sort(findings.begin(), findings.end(),
                   [](const CFinding& a, const CFinding& b) { return a.line < b.line; });
  return true;
}

bool CScriptCheck::IsUtf16(const CString& name) {
  CStdioFile file;
  return file.Open(name, CStdioFile::modeRead | CStdioFile::typeBinary) && StartsAsUtf16(file);
}

void CScriptCheck::Warn(int32_t line, const CString& text) { findings.push_back(CFinding{line, false, text}); }

void CScriptCheck::OnLine(const CString& line, int32_t number, ScriptLineKind kind) {
  const bool afterStatement = afterTerminator;
  afterTerminator = false;
  const std::string& text = line.str();
  // The mark counts only at the start of the file, where the reader takes it as text.
  if (!crOnlyReported) {
    const size_t cr = text.find('\r');
    if (cr != std::string::npos && cr + 1 < text.size()) {
      crOnlyReported = true;
      Warn(number, "CR-only line ends: the plug-in reads up to the next LF as one line");
    }
  }
  switch (kind) {
    case LINE_COMMENT:
      CheckCommentLine(line, number, afterStatement);
      break;
    case LINE_PRAGMA:
      pragmaLine = number;
      break;
    case LINE_SETTING:
      CheckSetting(line, number);
      break;
    case LINE_SEPARATOR:
      CheckSeparator(number);
      break;
    case LINE_TEXT:
    case LINE_IN_LITERAL:
    case LINE_IN_REMARK: {
      if (kind == LINE_TEXT && dbType == DbType::COMMON) CheckOtherTypesForms(line, number);
      const CLineScan& scan = reader->LineScan();
      const std::string& classes = reader->LineClasses();
      statementLines.Add(text, classes, number, scan.lines);
      if (statementLines.textStart == std::string::npos && scan.hasText)
        statementLines.textStart = statementLines.text.size() - text.size() - 1 + scan.firstText;
      statementTextPending |= scan.hasText;
      if (scan.openerOffset >= 0) {
        openerLine = number + static_cast<int32_t>(std::count(text.begin(), text.begin() + scan.openerOffset, '\r'));
        openerQuote = text[static_cast<size_t>(scan.openerOffset)];
      }
      literalOpen = scan.quoteAtEnd != 0;
      CheckTextLine(text, classes, number);
      break;
    }
    case LINE_DATA:
      break;
  }
}

void CScriptCheck::CStatementLines::Clear() {
  text.clear();
  classes.clear();
  anchors.clear();
  textStart = std::string::npos;
}

void CScriptCheck::CStatementLines::Add(const std::string& line, const std::string& lineClasses, int32_t number,
                                        int64_t lines) {
  if (text.empty()) {
    firstNumber = number;
  } else if (number != nextNumber) {
    anchors.emplace_back(text.size(), number);
  }
  nextNumber = static_cast<int32_t>(std::min<int64_t>(number + lines, INT32_MAX));
  text += line;
  text += '\n';
  classes += lineClasses;
  classes += static_cast<char>(LITERAL_OUTSIDE);
}

int32_t CScriptCheck::CStatementLines::NumberAt(size_t offset) const {
  size_t from = 0;
  int32_t number = firstNumber;
  for (const auto& [start, anchored] : anchors) {
    if (start > offset) break;
    from = start;
    number = anchored;
  }
  // The numbering rule over the lines from there: each CR and each LF not directly after a CR.
  for (size_t i = from; i < offset; ++i)
    if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) ++number;
  return number;
}

void CScriptCheck::CheckCommentLine(const CString& line, int32_t number, bool afterStatement) {
  const CPragmaLine pragma = ParsePragmaLine(line);
  switch (pragma.directive) {
    case PRAGMA_NONE:
      if (BeginsWithNoCase(line.str(), kPragmaPrefix))
        Warn(number, FormatString("'%.8s' is a comment: a pragma line begins with '%s' in lower case", line.GetString(),
                                  kPragmaPrefix));
      break;
    case PRAGMA_IGNORE:
      if (!afterStatement)
        Warn(number, FormatString("the '%s' pragma line is a comment here: it applies only directly after the line "
                                  "that ends a statement",
                                  kIgnoreDirective));
      break;
    // The reader takes every setting line whose value it knows as a setting.
    case PRAGMA_DELIMITER:
      Warn(number, FormatString("the '%s' pragma line names no terminator, so it is a comment and statements "
                                "still end with '%s'",
                                kDelimiterDirective, reader->Terminator().GetString()));
      break;
    case PRAGMA_ONERROR:
      Warn(number, FormatString("the '%s' pragma line takes '%s' or '%s', so it is a comment", kOnErrorDirective,
                                kOnErrorAbort, kOnErrorContinue));
      break;
    case PRAGMA_ENCODING: {
      TextEncoding named = TEXT_CODE_PAGE;
      Warn(number, EncodingNamed(pragma.value, named)
                       ? FormatString("the '%s' pragma line is a comment here: only the first line declares the "
                                      "encoding",
                                      kEncodingDirective)
                       : FormatString("the '%s' pragma line knows only '%s', '%s' and 'windows-%u', so it is a "
                                      "comment",
                                      kEncodingDirective, kEncodingUtf8, kEncodingAnsi, platform::AnsiCodePage()));
      break;
    }
    case PRAGMA_TRANSACTION: {
      CString value = pragma.value;
      value.TrimLeft(" \t");
      value.TrimRight(" \t\r");
      CheckBlockLine(value, number);
      break;
    }
    case PRAGMA_ONCE:
      findings.push_back(
          CFinding{number, true,
                   reader->OnceLine() != 0
                       ? FormatString("a second '%s' pragma line: the script's ID is the one of line %d",
                                      kOnceDirective, reader->OnceLine())
                       : FormatString("the '%s' pragma line is a comment here: it must be the first pragma line, "
                                      "before the first statement, or the script runs on every call",
                                      kOnceDirective)});
      break;
    case PRAGMA_UNKNOWN: {
      std::string known;
      for (const CPragmaDirectiveName& directive : kPragmaDirectives)
        known += std::string(known.empty() ? "" : ", ") + directive.name;
      const std::string& rest = pragma.value.str();
      const std::string word = rest.substr(0, rest.find_first_of(" \t\r"));
      Warn(number, FormatString("unknown pragma directive '%s', so the line is a comment (known: %s)", word.c_str(),
                                known.c_str()));
      break;
    }
  }
}

void CScriptCheck::CheckBlockLine(const CString& value, int32_t number) {
  if (value == kTransactionBegin) {
    findings.push_back(CFinding{number, true,
                                FormatString("a 'transaction:begin' pragma line inside the block of line %d: "
                                             "blocks do not nest, so the line is a comment",
                                             reader->OpenBlockLine())});
  } else if (value == kTransactionCommit) {
    findings.push_back(CFinding{number, true, "a 'transaction:commit' pragma line outside a block is a comment"});
  } else {
    Warn(number, FormatString("the '%s' pragma line takes '%s' or '%s', so it is a comment", kTransactionDirective,
                              kTransactionBegin, kTransactionCommit));
  }
}

void CScriptCheck::CheckTransactions(const CScriptStatement& statement) {
  for (COwnTransaction& own : ownTransactions) {
    const TransactionStatement kind = ClassifyTransactionStatement(own.type, statement.text);
    const bool wasOpen = own.transaction.IsOpen();
    own.transaction.Executed(kind);
    if (!wasOpen && own.transaction.IsOpen()) own.line = statement.line;
  }
  if (statement.blockLine == 0) return;
  // The words that begin a definition, after which MariaDB, MySQL and Oracle commit.
  CString first = statement.text;
  first.TrimLeft(" \t\r\n");
  std::string word;
  for (char c : first.str()) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  for (const char* ddl : {"CREATE", "ALTER", "DROP", "TRUNCATE", "RENAME"}) {
    if (word != ddl) continue;
    Warn(statement.line, FormatString("%s in the block of line %d: MYSQL and ORACLE commit at every definition, so "
                                      "there the block is all or nothing only for the statements after it",
                                      ddl, statement.blockLine));
  }
}

void CScriptCheck::CheckTransactionsAtEnd() {
  if (reader->OpenBlockLine() != 0)
    Warn(reader->OpenBlockLine(),
         "the block begun here has no 'transaction:commit' line: the plug-in commits it at "
         "the end of the script with a warning");
  for (const COwnTransaction& own : ownTransactions) {
    if (!own.transaction.IsOpen()) continue;
    Warn(own.line, FormatString("the transaction opened here (%s) is still open at the end of the script: the plug-in "
                                "does not commit it, and the database drops it when the connection closes",
                                DbTypeName(own.type)));
    break;
  }
}

void CScriptCheck::CheckSetting(const CString& line, int32_t number) {
  if (ParsePragmaLine(line).directive == PRAGMA_ONCE && !IsOnceId(reader->OnceId()))
    findings.push_back(
        CFinding{number, true,
                 FormatString("the ID '%s' of the '%s' pragma line is not allowed (1 to %d letters, "
                              "digits, '.', '-' and '_'): the plug-in refuses the script",
                              Printable(reader->OnceId().str()).c_str(), kOnceDirective, kOnceIdMaxLength)});
  const CString& terminator = reader->Terminator();
  if (ParsePragmaLine(line).directive == PRAGMA_DELIMITER && terminator.Find('\'') >= 0)
    Warn(number, FormatString("the terminator '%s' holds an apostrophe, which always stands in a literal, so no "
                              "statement ends until the next '%s' line",
                              terminator.GetString(), kDelimiterDirective));
}

void CScriptCheck::CheckOtherTypesForms(const CString& line, int32_t number) {
  const size_t first = line.str().find_first_not_of(" \t\r");
  if (first == std::string::npos) return;
  // One look at the line's first character tells the types whose forms may begin there.
  static const CharacterSet kAnyFormStart = [] {
    CharacterSet set;
    for (int c = 1; c < 256; ++c)
      for (const CDbTypeRow& row : KnownDbTypes())
        if (MayBeginAForm(static_cast<char>(c), row.type) || c == '#') set.Add(static_cast<char>(c));
    return set;
  }();
  const char start = line.str()[first];
  if (!kAnyFormStart.Holds(start)) return;
  static const char* const kFormNames[] = {"", "comment line", "DELIMITER line", "line that ends a statement",
                                           "client command"};
  for (const CDbTypeRow& row : KnownDbTypes()) {
    const DbType other = row.type;
    // MySQL's "#" remark, which its lexer reads, is a comment line to the author.
    CLineForm form = other == DbType::MYSQL && start == '#' ? CLineForm{FORM_COMMENT, {}} : CLineForm{};
    if (form.form == FORM_TEXT && MayBeginAForm(start, other))
      form = ClassifyLine(line.str(), other, statementTextPending);
    if (form.form == FORM_TEXT) continue;
    // The sqlite3 shell's "/" and GO lines are SQL*Plus' and sqlcmd's; a
    // "--pragma delimiter:" terminator in force is the script's own choice.
    if (form.form == FORM_SEPARATOR && (other == DbType::SQLITE || reader->Terminator() != kDefaultTerminator))
      continue;
    const uint64_t bit = uint64_t{1} << (static_cast<unsigned>(other) * 8 + form.form);
    if ((otherFormsReported & bit) != 0) continue;
    otherFormsReported |= bit;
    Warn(number, FormatString("%s's client reads this line as a %s, the plug-in as statement text unless the run's "
                              "type is %s (check with --type %s)",
                              row.keyword, kFormNames[form.form], row.keyword, row.keyword));
  }
}

void CScriptCheck::CheckSeparator(int32_t number) {
  if (!statementTextPending && statementBefore && dbType == DbType::ORACLE)
    Warn(number,
         "a '/' line after a statement that already ended: SQL*Plus runs that statement again, the plug-in "
         "passes over the line");
}

void CScriptCheck::CheckPragmaCodes(const CScriptStatement& statement) {
  for (const CString& item : statement.ignoreCodes) {
    CString state;
    if (item.IsEmpty()) {
      Warn(pragmaLine, "the pragma line lists no error code");
    } else if (IsSqlStateItem(item, &state)) {
      if (!IsWellFormedSqlState(state))
        Warn(pragmaLine, FormatString("'%s' is not a SQLSTATE and matches no error (a SQLSTATE is five letters or "
                                      "digits: sqlstate:42P07)",
                                      Printable(item.str()).c_str()));
    } else if (!IsDecimalCode(item)) {
      Warn(pragmaLine, FormatString("'%s' is not a decimal error code and matches no error (codes are decimal, "
                                    "separated by blanks: ignore:942 -204)",
                                    Printable(item.str()).c_str()));
    }
  }
}

void CScriptCheck::CheckTextLine(const std::string& text, const std::string& classes, int32_t number) {
  const TextEncoding encoding = reader->Encoding();
  size_t backslashes = 0;  // directly before the current character, inside a literal
  // MySQL's client reads a backslash escape as the author meant it.
  bool escapeReported = ScriptFormsOf(dbType).backslashEscapes || text.find('\\') == std::string::npos;
  for (size_t i = 0; !escapeReported && i < text.size();) {
    const size_t step = CharStep(encoding, text, i);
    if (step == 1 && classes[i] == LITERAL_INSIDE) {
      if (text[i] == '\'' && backslashes % 2 == 1 && (i + 1 == text.size() || text[i + 1] != '\'') && !escapeReported) {
        escapeReported = true;
        Warn(number,
             "backslash-escaped apostrophe (\\'): the plug-in ends the literal there; double the "
             "apostrophe ('') instead");
      }
      backslashes = text[i] == '\\' ? backslashes + 1 : 0;
    } else {
      backslashes = 0;
    }
    i += step;
  }
  if (!encodingNoted && std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
    // Only letters outside ASCII make the encoding matter.
    encodingNoted = true;
    findings.push_back(CFinding{number, false, EncodingNote(reader->EncodingFound()), true});
  }
  if (!utf8Reported && encoding == TEXT_CODE_PAGE) {
    const char* const end = text.data() + text.size();
    const auto high = [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; };
    for (const char* p = std::find_if(text.data(), end, high); p < end; p = std::find_if(p + 1, end, high)) {
      if (platform::Utf8SequenceLength(p, end) == 0) continue;
      utf8Reported = true;
      Warn(number, FormatString("UTF-8 text, but the plug-in reads the script in the ANSI code page: save it "
                                "with the UTF-8 byte order mark or make its first line '%s %s%s' to have it "
                                "read as UTF-8",
                                kPragmaPrefix, kEncodingDirective, kEncodingUtf8));
      break;
    }
  }
  if (text.find('%') != std::string::npos) CheckPlaceholders(text, number);
}

void CScriptCheck::CheckPlaceholders(const std::string& text, int32_t number) {
  static const std::string kSchemaWord = std::string(kSchemaPlaceholder).substr(1, sizeof kSchemaPlaceholder - 3);
  static const std::string kUserWord = std::string(kUserPlaceholder).substr(1, sizeof kUserPlaceholder - 3);
  for (size_t percent = text.find('%'); percent != std::string::npos; percent = text.find('%', percent + 1)) {
    size_t end = percent + 1;
    while (end < text.size() && IsAsciiLetter(text[end])) ++end;
    if (end == percent + 1) continue;
    const std::string spelled = text.substr(percent, end - percent);
    const std::string word = AsciiUpper(spelled.substr(1));
    const bool closed = end < text.size() && text[end] == '%';
    const bool exact = word == kSchemaWord || word == kUserWord;
    if (closed && !exact && word.size() >= 3 &&
        (EditDistance(word, kSchemaWord) <= 2 || EditDistance(word, kUserWord) <= 1)) {
      Warn(number, FormatString("misspelt placeholder '%s%%': the plug-in replaces only %s and %s", spelled.c_str(),
                                kSchemaPlaceholder, kUserPlaceholder));
    } else if (!closed && exact) {
      Warn(number, FormatString("placeholder '%s' without its closing '%%' is not replaced", spelled.c_str()));
    }
    if (closed) percent = end - 1;  // the closing "%" may open the next one
  }
}

void CScriptCheck::CheckStatement(const CScriptStatement& statement) {
  if (pragmaLine != 0) CheckPragmaCodes(statement);
  if (statement.clientCommandIncomplete) {
    findings.push_back(
        CFinding{statement.line, true,
                 FormatString("'%s' without its value: %s's client stops here (DELIMITER must be followed "
                              "by a 'delimiter' character or string), the plug-in logs a failure",
                              statement.clientCommand.GetString(), DbTypeName(dbType))});
    return;
  }
  if (!statement.clientCommand.IsEmpty()) {
    findings.push_back(CFinding{statement.line, true,
                                FormatString("'%s' is a command of %s's client, not SQL: the plug-in does not run it "
                                             "and logs a failure",
                                             statement.clientCommand.GetString(), DbTypeName(dbType))});
    return;
  }
  const std::string& terminator = statement.terminator.str();
  // A GO batch and a PL/SQL block hold several statements and the ";" of their bodies by design.
  if (reader->Batches() || (dbType == DbType::ORACLE && BeginsPlsqlBlock(statement.text.str()))) return;
  if (statement.text.IsEmpty()) {
    Warn(statement.line,
         FormatString("empty statement: a lone '%s' is sent to the database as an empty text", terminator.c_str()));
    return;
  }

  if (CheckRoutine(terminator, statement.line)) return;  // the ";" inside a whole body belong to it
  CheckSeveralStatements(terminator);
}

bool CScriptCheck::CheckRoutine(const std::string& terminator, int32_t line) {
  // The words outside literals and remarks tell a routine: CREATE ... PROCEDURE,
  // FUNCTION or TRIGGER ... BEGIN, whole only when the text ends with its END.
  const std::string& text = statementLines.text;
  const std::string& classes = statementLines.classes;
  std::string_view firstWord, lastWord, wordBefore;
  bool routineKind = false, routine = false;
  for (size_t i = statementLines.textStart; i < text.size();) {
    if (classes[i] != LITERAL_OUTSIDE || !IsWordChar(text[i])) {
      i += CharStep(reader->Encoding(), text, i);
      continue;
    }
    size_t end = i;
    while (end < text.size() && classes[end] == LITERAL_OUTSIDE && IsWordChar(text[end])) ++end;
    const std::string_view word = std::string_view(text).substr(i, end - i);
    i = end;
    if (firstWord.empty()) {
      firstWord = word;
      if (!EqualsNoCase(firstWord, "CREATE")) return false;
    }
    if (!routine) {
      if (EqualsNoCase(word, "PROCEDURE") || EqualsNoCase(word, "FUNCTION") || EqualsNoCase(word, "TRIGGER"))
        routineKind = true;
      if (routineKind && EqualsNoCase(word, "BEGIN")) routine = true;
    }
    wordBefore = lastWord;
    lastWord = word;
  }
  // With a terminator of its own a body's ";" are its text; only ";" cuts it.
  if (!routine || terminator != kDefaultTerminator) return false;
  const bool innerEnd = std::any_of(std::begin(kInnerBlockEnds), std::end(kInnerBlockEnds),
                                    [&](const char* end) { return EqualsNoCase(lastWord, end); });
  if (!EqualsNoCase(lastWord, "END") && (!EqualsNoCase(wordBefore, "END") || innerEnd))
    Warn(line, FormatString("the ';' on line %d cuts this routine body before its END: the plug-in "
                            "ends a statement at every line that ends with ';'",
                            statementLines.NumberAt(text.size() - 1)));
  return true;
}

void CScriptCheck::CheckSeveralStatements(const std::string& terminator) {
  const std::string& text = statementLines.text;
  const std::string& classes = statementLines.classes;
  const size_t start = statementLines.textStart;
  for (size_t i = text.find(terminator, start); i != std::string::npos; i = text.find(terminator, i + 1)) {
    if (classes.find_first_not_of(LITERAL_OUTSIDE, i) < i + terminator.size() ||
        !IsCharStart(reader->Encoding(), text, start, i))
      continue;
    // A run of ";" and blanks ends a statement as one ";"; another terminator ends it once.
    size_t next = terminator == kDefaultTerminator ? i : i + terminator.size();
    while (next < text.size() && text[next] != '\n' &&
           (classes[next] == LITERAL_REMARK || IsLineBlank(text[next]) ||
            (terminator == kDefaultTerminator && text[next] == ';')))
      ++next;
    if (next == text.size() || text[next] == '\n') continue;
    Warn(statementLines.NumberAt(i), FormatString("'%s' inside the statement text: several statements in one text, "
                                                  "which most drivers reject",
                                                  terminator.c_str()));
    return;
  }
}

void CScriptCheck::CheckUnterminated(const CScriptStatement& statement) {
  CString text = FormatString("text from here to the end of the file has no terminating '%s' and is not executed",
                              reader->Terminator().GetString());
  // The literal open at the end began on the last line that opened one.
  if (literalOpen && openerLine != 0)
    text += FormatString(": the %s on line %d opens a literal that never closes",
                         openerQuote == '\'' ? "apostrophe" : "quote", openerLine);
  findings.push_back(CFinding{statement.line, true, text});
}

void CScriptCheck::CheckNulBytes() {
  const std::string& text = statementLines.text;
  if (statementLines.textStart == std::string::npos) return;
  const size_t nul = text.find('\0', statementLines.textStart);
  if (nul == std::string::npos) return;
  const size_t lineStart = text.rfind('\n', nul);
  const size_t column = nul - (lineStart == std::string::npos ? 0 : lineStart + 1);
  findings.push_back(CFinding{statementLines.NumberAt(nul), true,
                              FormatString("NUL byte at column %d: the plug-in refuses to execute a statement "
                                           "that holds one",
                                           static_cast<int>(column) + 1)});
}

void CScriptCheck::CheckForeignBytes() {
  const std::string& text = statementLines.text;
  if (statementLines.textStart == std::string::npos) return;
  for (size_t start = text.rfind('\n', statementLines.textStart) + 1; start < text.size();) {
    const size_t end = text.find('\n', start);
    const CString error = ForeignByteError(text.substr(start, end - start), reader->Encoding());
    if (!error.IsEmpty()) {
      findings.push_back(CFinding{statementLines.NumberAt(start), true, error});
      return;  // one finding a statement
    }
    start = end + 1;
  }
}

void CScriptCheck::CheckCharacterSet(const CScriptStatement& statement) {
  if (characterSetWarned || (dbType != DbType::MYSQL && dbType != DbType::COMMON)) return;
  const CString characterSet = ClientCharacterSet(statement.text.str());
  if (characterSet.IsEmpty()) return;
  characterSetWarned = true;
  Warn(statement.line, CharacterSetWarning(characterSet));
}

void CScriptCheck::ListOnce(const CListSettings& list) {
  if (onceListed || reader->OnceLine() == 0) return;
  onceListed = true;
  std::fprintf(list.out, "%s:%d: once: %s\n", fileName.GetString(), reader->OnceLine(),
               Printable(reader->OnceId().str()).c_str());
}

void CScriptCheck::List(const CScriptStatement& statement, const CListSettings& list) const {
  const char* name = fileName.GetString();
  std::fprintf(list.out, "%s:%d: statement: %s\n", name, statement.line, Printable(statement.text.str()).c_str());
  if (!statement.clientCommand.IsEmpty()) {
    std::fprintf(list.out, "%s:%d:   not executed: a command of the client\n", name, statement.line);
    return;
  }
  if (!statement.ignoreCodes.empty()) {
    std::string codes;
    for (const CString& code : statement.ignoreCodes) {
      if (!codes.empty()) codes += ' ';
      codes += code.IsEmpty() ? std::string("\"\"") : Printable(code.str());
    }
    std::fprintf(list.out, "%s:%d:   ignore: %s\n", name, statement.line, codes.c_str());
  }
  CString text = statement.text;
  CStatementExpansion expansion(text, list.names, list.schemaOnly, statement.encoding);
  CString execText;
  bool executed = false;
  while (expansion.Next(execText)) {
    executed = true;
    std::fprintf(list.out, "%s:%d:   execute: %s\n", name, statement.line, Printable(execText.str()).c_str());
  }
  if (!executed) std::fprintf(list.out, "%s:%d:   not executed\n", name, statement.line);
}
