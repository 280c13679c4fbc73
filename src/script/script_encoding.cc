#include "script/script_encoding.h"

#include "script/pragma_line.h"

#include <algorithm>
#include <string>

bool NamesUtf8(CString value) {
  value.TrimLeft(" \t");
  value.TrimRight(" \t\r");
  value.MakeLower();
  return value == kEncodingUtf8 || value == "utf8";
}

TextEncoding DeclaredEncoding(const CString& firstLine) {
  if (firstLine.str().starts_with(kUtf8Bom)) return TEXT_UTF8;
  const CPragmaLine pragma = ParsePragmaLine(firstLine);
  return pragma.directive == PRAGMA_ENCODING && NamesUtf8(pragma.value) ? TEXT_UTF8 : TEXT_CODE_PAGE;
}

TextEncoding DeclaredFileEncoding(const CString& path) {
  CStdioFile script;
  CString first;
  if (!script.Open(path, CStdioFile::modeRead | CStdioFile::typeBinary) || !script.ReadString(first))
    return TEXT_CODE_PAGE;
  return DeclaredEncoding(first);
}

bool LooksLikeUtf16(const char* start, size_t length) {
  if (length >= 2) {
    const auto first = static_cast<unsigned char>(start[0]);
    const auto second = static_cast<unsigned char>(start[1]);
    if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) return true;
  }
  // Four characters at least, so that a short code-page file with a stray NUL is
  // not taken for one; either byte order.
  const size_t units = std::min<size_t>(length / 2, 32);
  if (units < 4) return false;
  bool little = true;
  bool big = true;
  for (size_t i = 0; i < units; ++i) {
    const char low = start[2 * i];
    const char high = start[2 * i + 1];
    little = little && low != '\0' && high == '\0';
    big = big && low == '\0' && high != '\0';
  }
  return little || big;
}

bool StartsAsUtf16(CStdioFile& script) {
  // The lines joined again with the LF bytes they ended at: the file's first bytes.
  std::string start;
  CString line;
  while (start.size() < 64 && script.ReadString(line)) {
    start += line.str();
    start += '\n';
  }
  return LooksLikeUtf16(start.data(), start.size());
}
