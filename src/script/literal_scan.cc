#include "script/literal_scan.h"

#include "platform/platform.h"
#include "script/script_encoding.h"
#include "script/sql_text.h"

namespace {

using sql_text::IsLineBlank;

// MySQL's client takes "--" for a remark only before a blank or a control
// character ("a--b" is a minus twice); every other database's client always.
bool BeginsRemark(const char* p, const char* end, const CQuoteRules& rules) {
  if (rules.mysql && *p == '#') return true;
  if (*p != '-' || p + 1 >= end || p[1] != '-') return false;
  if (!rules.mysql || p + 2 == end) return true;
  return static_cast<unsigned char>(p[2]) <= ' ';
}

}  // namespace

CLineScan ScanLine(const std::string& line, char quoteAtStart, const CQuoteRules& rules, std::string* classes) {
  CLineScan scan;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  char* cls = nullptr;
  if (classes != nullptr) {
    classes->assign(line.size(), LITERAL_OUTSIDE);
    cls = classes->data();
  }
  char quote = quoteAtStart;
  int64_t crs = 0;
  bool endsWithCr = false;
  char last = '\0';  // the last character other than blank, tab, CR and LF, when single-byte
  bool lastInside = false;
  // One byte of the line that is a character of its own, inside a literal or not.
  const auto note = [&](const char* p, bool inside) {
    const char c = *p;
    endsWithCr = c == '\r';
    crs += endsWithCr;
    if (inside && cls != nullptr) cls[p - begin] = LITERAL_INSIDE;
    if (!IsLineBlank(c)) {
      last = c;
      lastInside = inside;
      scan.hasText = true;
      scan.textEnd = static_cast<size_t>(p + 1 - begin);
    }
  };
  for (const char* p = begin; p < end;) {
    const size_t step = ScriptCharStep(rules.encoding, p, end);
    if (step > 1) {  // a character of several bytes: never a quote, a CR or a terminator
      if (quote != 0 && cls != nullptr)
        for (size_t i = 0; i < step; ++i) cls[p - begin + static_cast<ptrdiff_t>(i)] = LITERAL_INSIDE;
      endsWithCr = false;
      last = '\0';
      scan.hasText = true;
      scan.textEnd = static_cast<size_t>(p + step - begin);
      p += step;
      continue;
    }
    const char c = *p;
    if (quote == 0) {
      if ((c == '-' || c == '#') && BeginsRemark(p, end, rules)) {
        scan.remark = static_cast<size_t>(p - begin);
        for (; p < end; ++p) {
          if (cls != nullptr) cls[p - begin] = LITERAL_REMARK;
          crs += *p == '\r';  // a CR in a remark still ends a line for the numbering
          if (!IsLineBlank(*p)) scan.remarkTextEnd = static_cast<size_t>(p + 1 - begin);
        }
        endsWithCr = end[-1] == '\r';
        scan.remarkEndsWithSemicolon = begin[scan.remarkTextEnd - 1] == ';';
        break;
      }
      const bool opens = c == '\'' || (rules.mysql && (c == '"' || c == '`'));
      if (opens) {
        quote = c;
        scan.openerOffset = static_cast<int>(p - begin);
      }
      note(p++, opens);
      continue;
    }
    if (rules.mysql && c == '\\' && quote != '`') {
      // The escaped character belongs to the literal whatever it is.
      note(p++, true);
      if (p < end) {
        const size_t escaped = ScriptCharStep(rules.encoding, p, end);
        for (size_t i = 0; i < escaped; ++i) note(p++, true);
      }
      continue;
    }
    if (c == quote) {
      if (p + 1 < end && p[1] == quote) {
        note(p++, true);
      } else {
        quote = 0;
      }
    }
    note(p++, true);
  }
  scan.lines = endsWithCr ? crs : crs + 1;
  scan.quoteAtEnd = quote;
  if (quote == 0) scan.openerOffset = -1;
  scan.endsWithSemicolon = last == ';' && !lastInside;
  return scan;
}
