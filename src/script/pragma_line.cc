#include "script/pragma_line.h"

#include <cstring>

CPragmaLine ParsePragmaLine(const CString& line) {
  CPragmaLine pragma;
  if (!line.str().starts_with(kPragmaPrefix)) return pragma;
  // sizeof counts the closing zero, hence the minus one: 8 characters are skipped.
  CString rest = line.Mid(sizeof kPragmaPrefix - 1);
  rest.TrimLeft(" \t");
  for (const CPragmaDirectiveName& known : kPragmaDirectives) {
    if (!rest.str().starts_with(known.name)) continue;
    pragma.directive = known.directive;
    pragma.value = rest.Mid(static_cast<int>(std::strlen(known.name)));
    return pragma;
  }
  pragma.directive = PRAGMA_UNKNOWN;
  pragma.value = std::move(rest);
  return pragma;
}
