// The system's texts as its string table holds them, for the tests to compare with:
// a text changed in src/res/strings.def changes here too.
#pragma once

#include <algorithm>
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
// The start of the text up to its first insert beyond `inserts`, those put in: for a
// line whose later inserts (a driver's message) a test does not know.
inline std::string TextStart(unsigned id, std::initializer_list<std::string> inserts) {
  std::string text = Text(id);
  text.resize(std::min(text.size(), text.find("%" + std::to_string(inserts.size() + 1))));
  int number = 1;
  for (const std::string& insert : inserts) {
    const std::string mark = "%" + std::to_string(number++);
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + insert.size()))
      text.replace(at, mark.size(), insert);
  }
  return text;
}

}  // namespace tolvex_test
