// The system's texts as its string table holds them, for the tests to compare with:
// a text changed in src/res/strings.def changes here too.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/platform.h"
#include "res/resource.h"

namespace tolvex_test {

inline std::string Text(unsigned id) { return platform::LoadResourceString(id).str(); }
// The text with "%1", "%2", ... replaced by `inserts`, as the system formats it.
inline std::string Text(unsigned id, std::initializer_list<CString> inserts) {
  return platform::FormatResourceInserts(id, inserts).str();
}
// The same as an installer in `language` shows it.
inline std::string Text(unsigned id, platform::Language language) {
  return platform::LoadResourceString(id, language).str();
}
inline std::string Text(unsigned id, platform::Language language, std::initializer_list<CString> inserts) {
  return platform::FormatResourceInserts(id, language, inserts).str();
}

}  // namespace tolvex_test
