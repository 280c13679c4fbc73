#include <string>
#include <vector>

#include "platform/platform.h"
#include "res/resource.h"

namespace platform {

namespace {

CString FormatInserts(const CString& pattern, const CString* inserts, size_t count) {
  CString out;
  const char* p = pattern.GetString();
  while (*p != '\0') {
    const size_t number = p[0] == '%' && p[1] >= '1' && p[1] <= '9' ? static_cast<size_t>(p[1] - '0') : 0;
    if (number == 0 || number > count) {
      out += *p++;
      continue;
    }
    out += inserts[number - 1];
    p += 2;
  }
  return out;
}

CString FormatInserts(const CString& pattern, std::initializer_list<CString> inserts) {
  return FormatInserts(pattern, inserts.begin(), inserts.size());
}

// Two texts of one id would fail the build here: the labels of a switch differ.
constexpr bool StringIdsAreUnique() {
  switch (0u) {
#define TOLVEX_STRING(name, id, text) case id:
#define TOLVEX_TEXT(name, id, german, english) case id:
#include "res/strings.def"
#undef TOLVEX_TEXT
#undef TOLVEX_STRING
    break;
    default:
      break;
  }
  return true;
}
static_assert(StringIdsAreUnique());

// The ids whose texts the table holds in a language besides German.
constexpr unsigned kTranslatedIds[] = {
#define TOLVEX_STRING(name, id, text)
#define TOLVEX_TEXT(name, id, german, english) id,
#include "res/strings.def"
#undef TOLVEX_TEXT
#undef TOLVEX_STRING
};

// A text of the table split at its inserts: literals[0], insert numbers[0],
// literals[1], ... and the last literal.
struct Pattern {
  std::vector<std::string> literals;
  std::vector<size_t> numbers;
};

Pattern SplitPattern(const std::string& text) {
  Pattern pattern;
  pattern.literals.emplace_back();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      pattern.numbers.push_back(static_cast<size_t>(text[i + 1] - '0'));
      pattern.literals.emplace_back();
      ++i;
    } else {
      pattern.literals.back() += text[i];
    }
  }
  return pattern;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether `text` is `pattern` with some inserts, which go into `inserts` by their
// number; each literal between two inserts is taken at its first place. Returns the
// number of the text's bytes the literals cover (0: no match).
size_t MatchPattern(const Pattern& pattern, const std::string& text, std::vector<CString>& inserts) {
  const std::string& first = pattern.literals.front();
  const std::string& last = pattern.literals.back();
  if (pattern.numbers.empty()) return text == first ? text.size() + 1 : 0;
  if (text.size() < first.size() + last.size() || text.compare(0, first.size(), first) != 0 || !EndsWith(text, last))
    return 0;
  const size_t limit = text.size() - last.size();
  size_t position = first.size();
  size_t covered = first.size() + last.size();
  inserts.assign(9, CString());
  for (size_t i = 0; i < pattern.numbers.size(); ++i) {
    size_t end = limit;
    if (i + 1 < pattern.numbers.size()) {
      const std::string& literal = pattern.literals[i + 1];
      if (literal.empty()) return 0;  // two inserts side by side: where one ends is unknown
      end = text.find(literal, position);
      if (end == std::string::npos || end + literal.size() > limit) return 0;
      covered += literal.size();
    }
    inserts[pattern.numbers[i] - 1] = CString(text.substr(position, end - position));
    position = end + (i + 1 < pattern.numbers.size() ? pattern.literals[i + 1].size() : 0);
  }
  return covered;
}

CString InEncoding(const CString& codePageText, TextEncoding encoding) {
  return encoding == TEXT_UTF8 ? AnsiToUtf8(codePageText) : codePageText;
}

}  // namespace

Language LanguageOfId(int32_t languageId) {
  constexpr int32_t kPrimaryLanguageMask = 0x3FF;
  constexpr int32_t kPrimaryGerman = 0x07;
  return (languageId & kPrimaryLanguageMask) == kPrimaryGerman ? Language::German : Language::English;
}

CString LoadResourceString(unsigned id) { return LoadResourceString(id, Language::German); }

CString FormatResourceInserts(unsigned id, std::initializer_list<CString> inserts) {
  return FormatInserts(LoadResourceString(id), inserts);
}

CString FormatResourceInserts(unsigned id, Language language, std::initializer_list<CString> inserts) {
  return FormatInserts(LoadResourceString(id, language), inserts);
}

CString FormatParameterInserts(unsigned id, std::initializer_list<CString> inserts) {
  // Converted before the inserts go in, so their text stays as passed.
  return FormatInserts(ToParameterText(LoadResourceString(id)), inserts);
}

CString TranslateResourceText(const CString& germanText, TextEncoding encoding, Language language) {
  if (language == Language::German) return germanText;
  // The entry whose literals cover most of the text: a short pattern may match
  // the start and end of a longer one's text.
  size_t bestCovered = 0;
  unsigned bestId = 0;
  std::vector<CString> bestInserts;
  std::vector<CString> inserts;
  for (const unsigned id : kTranslatedIds) {
    const size_t covered =
        MatchPattern(SplitPattern(InEncoding(LoadResourceString(id), encoding).str()), germanText.str(), inserts);
    if (covered <= bestCovered) continue;
    bestCovered = covered;
    bestId = id;
    bestInserts = inserts;
  }
  if (bestId == 0) return germanText;
  // An insert may be a text of the table itself (the reason of a refused name, the
  // failure of a COPY row); each is shorter than the text, so this ends.
  for (CString& insert : bestInserts) insert = TranslateResourceText(insert, encoding, language);
  return FormatInserts(InEncoding(LoadResourceString(bestId, language), encoding), bestInserts.data(),
                       bestInserts.size());
}

}  // namespace platform
