/*
 * Looks up a string by id and replaces its numbered placeholders with the caller's inserts in one
 * left-to-right pass.
 */
#include "platform/platform.h"

namespace platform {

namespace {
CString FormatInserts(const CString& pattern, std::initializer_list<CString> inserts) {
  CString out;
  const char* p = pattern.GetString();
  while (*p != '\0') {
    // With two inserts, "%3" and "%0" stay as text, and "%12" gives the first insert followed by
    // "2".
    const size_t number = p[0] == '%' && p[1] >= '1' && p[1] <= '9' ? static_cast<size_t>(p[1] - '0') : 0;
    if (number == 0 || number > inserts.size()) {
      out += *p++;
      continue;
    }
    out += inserts.begin()[number - 1];
    p += 2;
  }
  return out;
}
}  // namespace

CString FormatResourceInserts(unsigned id, std::initializer_list<CString> inserts) {
  return FormatInserts(LoadResourceString(id), inserts);
}

CString FormatParameterInserts(unsigned id, std::initializer_list<CString> inserts) {
  // Converted before the inserts go in, so their text stays as passed.
  return FormatInserts(ToParameterText(LoadResourceString(id)), inserts);
}

}  // namespace platform
