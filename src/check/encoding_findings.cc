#include "check/encoding_findings.h"

#include "check/findings.h"
#include "platform/cstring.h"
#include "platform/platform.h"
#include "script/pragma_line.h"

CString EncodingNote(const CScriptEncoding& found) {
  const char* const read = found.encoding == TEXT_UTF8 ? check_text::kAsUtf8 : check_text::kInTheCodePage;
  switch (found.reason) {
    case ENCODING_MARK:
      return check_text::kReadAsUtf8ByMark;
    case ENCODING_PRAGMA:
      return FormatString(check_text::kReadByPragma, read, kEncodingDirective);
    case ENCODING_CHARACTER_SET:
      return FormatString(check_text::kReadByCharacterSet, read, found.characterSet.GetString(),
                          static_cast<int>(found.line));
    case ENCODING_CONTENT:
      return check_text::kReadAsUtf8ByContent;
    case ENCODING_DEFAULT:
      break;
  }
  return FormatString(check_text::kReadInCodePage, kPragmaPrefix, kEncodingDirective, kEncodingUtf8);
}

CString ForeignByteError(const std::string& line, TextEncoding encoding) {
  const size_t at = platform::FirstForeignByte(CString(line), encoding);
  if (at == platform::kAllCarried) return CString();
  return FormatString(check_text::kForeignByte, static_cast<unsigned>(static_cast<unsigned char>(line[at])),
                      static_cast<int>(at) + 1, encoding == TEXT_UTF8 ? check_text::kUtf8 : check_text::kCodePage);
}

CString CharacterSetWarning(const CString& characterSet) {
  return FormatString(check_text::kCharacterSetOfClient, characterSet.GetString(), characterSet.GetString());
}
