// UTF-8 conversions, the same on every system (the code page's own conversions
// are the system's, in posix/ and win32/).
#include <string>

#include "platform/platform.h"

namespace platform {

#if defined(TOLVEX_UTF8_PARAMETERS)
const TextEncoding kParameterEncoding = TEXT_UTF8;
#else
const TextEncoding kParameterEncoding = TEXT_CODE_PAGE;
#endif

// Returns 0 for anything that is not one complete, valid character. The lead byte is read before
// `end` is looked at, so the caller must pass p < end.
size_t Utf8SequenceLength(const char* p, const char* end) {
  const auto lead = static_cast<unsigned char>(*p);
  size_t length;
  char32_t least;  // the smallest code point of that length: shorter forms are invalid
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and F5 and above only codes past 0x10FFFF, so none
  // of them is accepted as a lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) return 0;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 decodes to 0xD800,
  // half of a surrogate pair, and is refused too.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

size_t FirstInvalidUtf8(const char* text, size_t length) {
  const char* const end = text + length;
  for (const char* p = text; p < end;) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const size_t step = Utf8SequenceLength(p, end);
    if (step == 0) return static_cast<size_t>(p - text);
    p += step;
  }
  return kAllCarried;
}

std::u16string ToUtf16(const CString& text, TextEncoding encoding) {
  return encoding == TEXT_UTF8 ? Utf8ToUtf16(text.str()) : AnsiToUtf16(text.GetString());
}

// An invalid byte counts as one step, so a loop over damaged text still moves forward.
size_t Utf8CharStep(const char* p, const char* end) {
  const size_t length = Utf8SequenceLength(p, end);
  return length == 0 ? 1 : length;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string wide;
  // Enough for the whole result: each input byte yields at most one unit, and a four-byte
  // character yields two.
  wide.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const size_t length = Utf8SequenceLength(p, end);
    if (length == 0) {  // a byte that begins no character: U+FFFD, as Windows converts it
      wide.push_back(u'\uFFFD');
      ++p;
      continue;
    }
    // A single byte is taken whole, because 0x7F >> 1 would cut bit 6 and turn 'A' (0x41) into 1.
    char32_t code = length == 1 ? static_cast<unsigned char>(*p) : static_cast<unsigned char>(*p) & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give 0xD83D and the lower ten,
      // 0x200, give 0xDE00.
      code -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code));
    }
    p += length;
  }
  return wide;
}

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  // Exact for ASCII only; a unit can need three bytes, and then the string grows.
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;  // a lone half of a pair
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

CString AnsiToUtf8(const CString& text) {
  const std::u16string wide = AnsiToUtf16(text.GetString());
  return CString(Utf16ToUtf8(wide.data(), wide.size()));
}

CString Utf8ToAnsi(const CString& text) {
  const std::u16string wide = Utf8ToUtf16(text.str());
  return Utf16ToAnsi(wide.data(), wide.size());
}

}  // namespace platform
