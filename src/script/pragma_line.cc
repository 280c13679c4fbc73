#include "script/pragma_line.h"

#include <cstring>

CPragmaLine ParsePragmaLine(const CString& line) {
  CPragmaLine pragma;
  if (!line.str().starts_with(kPragmaPrefix)) return pragma;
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

bool IsOnceId(const CString& id) {
  const std::string& text = id.str();
  if (text.empty() || text.size() > static_cast<size_t>(kOnceIdMaxLength)) return false;
  for (const char c : text) {
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}
