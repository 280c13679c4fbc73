/*
 * Byte-indexed searching, slicing, trimming, replacing and formatting for CString, whose text
 * lives in the std::string s_. Positions and counts are bytes, but where the code page is
 * multi-byte, the searches and trims step character by character with platform::CharSize, so a
 * trail byte never matches as a character. Replace is built on Find and inherits that rule, while
 * Left, Right and Mid cut at the byte they are given and can split a character.
 */
#include "platform/cstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

int CString::Find(const char* sub, int start) const {
  const size_t subLen = std::strlen(sub);
  if (start < 0) start = 0;
  if (subLen == 0) return start <= GetLength() ? start : -1;
  size_t pos = 0;
  const size_t n = s_.size();
  if (!platform::kMultiByteCodePage) {
    size_t hit = s_.find(sub, static_cast<size_t>(start), subLen);
    return hit == std::string::npos ? -1 : static_cast<int>(hit);
  }
  // Every character start is reached by stepping from the beginning, so a trail
  // byte is never taken for a character of its own.
  while (pos < n) {
    // A start inside a double-byte character matches nothing there; the first candidate is the
    // next character's beginning.
    if (pos >= static_cast<size_t>(start) && pos + subLen <= n && s_.compare(pos, subLen, sub, subLen) == 0)
      return static_cast<int>(pos);
    pos += platform::CharSize(s_.data() + pos, s_.data() + n);
  }
  return -1;
}

int CString::Find(char ch, int start) const {
  const char sub[2] = {ch, '\0'};
  // A terminator as search text would have length zero in the other overload and match at once, so
  // it is looked up directly.
  if (ch == '\0') {
    size_t hit = s_.find('\0', static_cast<size_t>(start < 0 ? 0 : start));
    return hit == std::string::npos ? -1 : static_cast<int>(hit);
  }
  return Find(sub, start);
}

CString CString::Left(int count) const {
  // A negative count gives an empty string, which CRunLog::CheckPath relies on when it passes -1
  // for a path without a separator.
  if (count < 0) count = 0;
  return CString(s_.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  if (count < 0) count = 0;
  if (count >= GetLength()) return *this;
  return CString(s_.substr(s_.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const {
  if (first < 0) first = 0;
  if (first >= GetLength()) return CString();
  return CString(s_.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first >= GetLength()) return CString();
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString& CString::MakeUpper() {
  platform::UpperInPlace(s_);
  return *this;
}

CString& CString::MakeLower() {
  platform::LowerInPlace(s_);
  return *this;
}

int CString::Replace(const char* from, const char* to) {
  const size_t fromLen = std::strlen(from);
  if (fromLen == 0) return 0;
  int count = 0;
  std::string out;
  size_t copied = 0;
  int hit = Find(from, 0);
  while (hit >= 0) {
    if (count == 0) out.reserve(s_.size());
    out.append(s_, copied, static_cast<size_t>(hit) - copied);
    out += to;
    copied = static_cast<size_t>(hit) + fromLen;
    ++count;
    // The search resumes behind the match in the unchanged source, so inserted text is never
    // searched again: replacing "aa" by "a" in "aaaa" gives "aa" and returns 2.
    hit = Find(from, static_cast<int>(copied));
  }
  if (count > 0) {
    out.append(s_, copied, std::string::npos);
    s_.swap(out);
  }
  return count;
}

CString& CString::TrimLeft(const char* set) {
  size_t pos = 0;
  const size_t n = s_.size();
  // strchr also finds the set's own terminator, so a zero byte is excluded explicitly and stops
  // the trim.
  while (pos < n && s_[pos] != '\0' && std::strchr(set, s_[pos]) != nullptr &&
         platform::CharSize(s_.data() + pos, s_.data() + n) == 1)
    ++pos;
  s_.erase(0, pos);
  return *this;
}

CString& CString::TrimRight(const char* set) {
  // Walk forward so that a trail byte of a double-byte character is never trimmed.
  const size_t n = s_.size();
  size_t keep = 0;
  size_t pos = 0;
  if (!platform::kMultiByteCodePage) {
    while (n - keep > 0) {
      char c = s_[n - keep - 1];
      if (c == '\0' || std::strchr(set, c) == nullptr) break;
      ++keep;
    }
    s_.resize(n - keep);
    return *this;
  }
  size_t end = 0;  // end of the last character not in the set
  while (pos < n) {
    size_t size = platform::CharSize(s_.data() + pos, s_.data() + n);
    // Only a kept character moves the end, so inner blanks survive: " a b  " trimmed of blanks
    // ends at 4, leaving " a b".
    if (size != 1 || s_[pos] == '\0' || std::strchr(set, s_[pos]) == nullptr) end = pos + size;
    pos += size;
  }
  s_.resize(end);
  return *this;
}

void CString::Wipe() {
  // The buffer holds capacity() characters and the terminator.
  platform::WipeMemory(s_.data(), s_.capacity() + 1);
  s_.clear();
}

CString FormatString(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args; the second pass for long results needs its own copy.
  va_copy(copy, args);
  int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  CString result;
  if (needed < 0) {
    va_end(copy);
    return result;
  }
  // The length excludes the terminator: 255 characters still fit the 256 bytes, 256 take the heap
  // buffer.
  if (static_cast<size_t>(needed) < sizeof small) {
    result = CString(small, needed);
  } else {
    std::string buffer(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    buffer.resize(static_cast<size_t>(needed));
    result = CString(std::move(buffer));
  }
  va_end(copy);
  return result;
}
