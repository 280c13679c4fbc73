#include "script/pragma_line.h"

#include <cstring>

#include "script/sql_text.h"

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

bool IsSqlStateItem(const CString& item, CString* state) {
  constexpr int kPrefixLength = sizeof kSqlStateItemPrefix - 1;
  if (!sql_text::EqualsNoCase(item.str().substr(0, kPrefixLength), kSqlStateItemPrefix)) return false;
  if (state != nullptr) *state = item.Mid(kPrefixLength);
  return true;
}

bool IsWellFormedSqlState(const CString& state) {
  if (state.GetLength() != 5) return false;
  for (const char c : state.str())
    if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) return false;
  return true;
}

bool IgnoreItemMatches(const CString& item, int32_t nativeCode, const CString& sqlState) {
  CString state;
  if (IsSqlStateItem(item, &state))
    return IsWellFormedSqlState(state) && sql_text::EqualsNoCase(state.str(), sqlState.str());
  return item == FormatString("%ld", static_cast<long>(nativeCode));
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
