// How a script's bytes are text: the code page, as scripts have always been read,
// or UTF-8 when the file says so (its byte order mark, or the encoding pragma on
// its first line). The reader, the runner and tolvex-check share these rules.
#pragma once

#include <cstddef>

#include "platform/cstring.h"
#include "base/stdio_file.h"
#include "platform/platform.h"

inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
inline constexpr size_t kUtf8BomLength = sizeof kUtf8Bom - 1;
inline constexpr char kEncodingUtf8[] = "utf-8";

// The step from the character at `p` to the next one. UTF-8 needs no care for
// the reader's own characters (apostrophe, ";", blanks, CR, LF: no byte of a
// longer UTF-8 character is one of them), but a character is stepped over whole
// so that a code page's lead-byte rule never splits it.
inline size_t ScriptCharStep(TextEncoding encoding, const char* p, const char* end) {
  if (encoding == TEXT_UTF8) return static_cast<unsigned char>(*p) < 0x80 ? 1 : platform::Utf8CharStep(p, end);
  return platform::CharStep(p, end);
}

// True when `value` (what follows "encoding:" on a pragma line) names UTF-8:
// "utf-8" or "utf8" in any case, blanks, tabs and a CR around it.
bool NamesUtf8(CString value);

// The encoding a script's first line declares: UTF-8 when it begins with the
// byte order mark or is the pragma line "--pragma encoding:utf-8".
TextEncoding DeclaredEncoding(const CString& firstLine);
// The same for a script file; the code page for one that cannot be read.
TextEncoding DeclaredFileEncoding(const CString& path);

// Whether the start of a file is UTF-16 text: its byte order mark, or, without
// one, a NUL in every second byte of the first characters (text of the Latin
// letters, digits and signs every script begins with). `length` bytes from `start`.
bool LooksLikeUtf16(const char* start, size_t length);
// The same for a script file opened at its start; reads a little of it.
bool StartsAsUtf16(CStdioFile& script);
