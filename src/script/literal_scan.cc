#include "script/literal_scan.h"

#include "platform/platform.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// MySQL's client takes "--" for a remark only before a blank or a control
// character ("a--b" is a minus twice); every other database's client always.
bool BeginsRemark(const char* p, const char* end, const CQuoteRules& rules) {
  if (rules.mysql && *p == '#') return true;
  if (*p != '-' || p + 1 >= end || p[1] != '-') return false;
  if (!rules.mysql || p + 2 == end) return true;
  return static_cast<unsigned char>(p[2]) <= ' ';
}

inline bool OpensLiteral(char c, const CQuoteRules& rules) {
  return c == '\'' || (rules.mysql && (c == '"' || c == '`'));
}

}  // namespace

CLineScan ScanLine(const std::string& line, char quoteAtStart, const CQuoteRules& rules, std::string* classes) {
  CLineScan scan;
  if (classes != nullptr) classes->assign(line.size(), LITERAL_OUTSIDE);
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  char quote = quoteAtStart;
  int64_t crs = 0;
  bool endsWithCr = false;
  char last = '\0';  // the last character other than blank, tab, CR and LF, when single-byte
  bool lastOutside = false;
  for (const char* p = begin; p < end;) {
    const size_t step = platform::CharStep(p, end);
    if (quote == 0 && step == 1 && BeginsRemark(p, end, rules)) {
      scan.remark = static_cast<size_t>(p - begin);
      if (classes != nullptr) classes->replace(scan.remark, line.size() - scan.remark, line.size() - scan.remark, LITERAL_REMARK);
      for (; p < end; ++p) {
        crs += *p == '\r';  // a CR in a remark still ends a line for the numbering
        if (!IsBlank(*p)) scan.remarkTextEnd = static_cast<size_t>(p + 1 - begin);
      }
      endsWithCr = end[-1] == '\r';
      scan.remarkEndsWithSemicolon = begin[scan.remarkTextEnd - 1] == ';';
      break;
    }
    size_t inside = quote != 0 ? step : 0;  // bytes from p on that belong to a literal
    if (step == 1) {
      const char c = *p;
      if (quote == 0) {
        if (OpensLiteral(c, rules)) {
          quote = c;
          inside = 1;
          scan.openerOffset = static_cast<int>(p - begin);
        }
      } else if (rules.mysql && c == '\\' && quote != '`') {
        inside = p + 1 < end ? 1 + platform::CharStep(p + 1, end) : 1;
      } else if (c == quote) {
        if (p + 1 < end && p[1] == quote)
          inside = 2;
        else
          quote = 0;
      }
      // Crossed bytes of an escape or a doubled quote are neither CR nor text's end.
      for (size_t i = 0; i < (inside > 1 ? inside : 1); ++i) {
        const char b = p[i];
        endsWithCr = b == '\r';
        crs += endsWithCr;
        if (!IsBlank(b)) {
          last = b;
          lastOutside = inside == 0;
          scan.hasText = true;
          scan.textEnd = static_cast<size_t>(p + i + 1 - begin);
        }
      }
    } else {
      endsWithCr = false;
      last = '\0';  // a double-byte character is no terminator
      scan.hasText = true;
      scan.textEnd = static_cast<size_t>(p + step - begin);
    }
    if (classes != nullptr && inside > 0) classes->replace(static_cast<size_t>(p - begin), inside, inside, LITERAL_INSIDE);
    p += inside > step ? inside : step;
  }
  scan.lines = endsWithCr ? crs : crs + 1;
  scan.quoteAtEnd = quote;
  if (quote == 0) scan.openerOffset = -1;
  scan.endsWithSemicolon = last == ';' && lastOutside;
  return scan;
}
