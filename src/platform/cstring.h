// 8-bit text in the ANSI code page, with the operations Tolvex uses.
// Value semantics over std::string; searches and trimming step over double-byte
// characters whole (platform::CharSize), case mapping is the code page's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CString {
 public:
  CString() = default;
  CString(const char* text) : s_(text ? text : "") {}  // NOLINT: implicit like the window library's
  CString(const char* text, int length) : s_(text, static_cast<size_t>(length)) {}
  CString(const std::string& text) : s_(text) {}        // NOLINT
  CString(std::string&& text) : s_(std::move(text)) {}  // NOLINT

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  const char* GetString() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }  // NOLINT
  char GetAt(int index) const { return s_[static_cast<size_t>(index)]; }
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }

  CString& operator+=(const CString& other) {
    s_ += other.s_;
    return *this;
  }
  CString& operator+=(const char* other) {
    s_ += other;
    return *this;
  }
  CString& operator+=(char ch) {
    s_ += ch;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + b); }
  friend CString operator+(const char* a, const CString& b) { return CString(a + b.s_); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char* b) { return a.s_ == b; }

  // Index of the first occurrence at or after `start` that begins on a character
  // boundary, or -1.
  int Find(const char* sub, int start = 0) const;
  int Find(char ch, int start = 0) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString& MakeUpper();
  CString& MakeLower();
  // Replaces every occurrence of `from` (non-empty) and returns how many there were.
  int Replace(const char* from, const char* to);
  // Remove the leading or trailing run of characters from `set`.
  CString& TrimLeft(const char* set);
  CString& TrimRight(const char* set);
  // Zeroes every byte the text's buffer holds, beyond its length too, and
  // leaves it empty; the buffer stays this object's. For a password: each copy
  // is a buffer of its own, so every copy is wiped where it is held.
  void Wipe();

 private:
  std::string s_;
};

// Wipes a text when the scope ends, whichever way it is left.
class CWipeOnExit {
 public:
  explicit CWipeOnExit(CString& text) : text_(text) {}
  ~CWipeOnExit() { text_.Wipe(); }
  CWipeOnExit(const CWipeOnExit&) = delete;
  CWipeOnExit& operator=(const CWipeOnExit&) = delete;

 private:
  CString& text_;
};

using CStringList = std::vector<CString>;

// printf-style formatting into a CString.
CString FormatString(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
