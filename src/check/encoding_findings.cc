#include "check/encoding_findings.h"

#include "platform/cstring.h"
#include "platform/platform.h"
#include "script/pragma_line.h"

CString EncodingNote(const CScriptEncoding& found) {
  const char* const read = found.encoding == TEXT_UTF8 ? "as UTF-8" : "in the ANSI code page";
  switch (found.reason) {
    case ENCODING_MARK:
      return "the plug-in reads the script as UTF-8 (its byte order mark)";
    case ENCODING_PRAGMA:
      return FormatString("the plug-in reads the script %s (its first line's '%s' pragma)", read, kEncodingDirective);
    case ENCODING_CHARACTER_SET:
      return FormatString("the plug-in reads the script %s (the character set %s its line %d sets)", read,
                          found.characterSet.GetString(), static_cast<int>(found.line));
    case ENCODING_CONTENT:
      return "the plug-in reads the script as UTF-8 (no byte order mark, but all of it is valid UTF-8)";
    case ENCODING_DEFAULT:
      break;
  }
  return FormatString(
      "the plug-in reads the script in the ANSI code page (no byte order mark, and not all of it is "
      "valid UTF-8); a first line '%s %s%s' makes it read as UTF-8",
      kPragmaPrefix, kEncodingDirective, kEncodingUtf8);
}

CString ForeignByteError(const std::string& line, TextEncoding encoding) {
  const size_t at = platform::FirstForeignByte(CString(line), encoding);
  if (at == platform::kAllCarried) return CString();
  return FormatString(
      "byte 0x%02X at column %d is no %s character: the Windows builds refuse to execute the "
      "statement, and no conversion would keep it; write such bytes as an X'...' literal "
      "(mariadb-dump or mysqldump with --hex-blob)",
      static_cast<unsigned>(static_cast<unsigned char>(line[at])), static_cast<int>(at) + 1,
      encoding == TEXT_UTF8 ? "UTF-8" : "code page");
}

CString CharacterSetWarning(const CString& characterSet) {
  return FormatString(
      "the script sets its client's character set to %s: the data source must say CHARSET=%s, since "
      "the Windows builds send every letter in the data source's character set and the server reads "
      "it in this one (the run logs it when they differ)",
      characterSet.GetString(), characterSet.GetString());
}
