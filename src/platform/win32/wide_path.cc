/*
 * Converts paths between the program's narrow text and the wide form the system's file functions
 * take. On the way in, LongWidePath decodes with WideText, makes the path absolute through
 * FullWidePath and then adds a prefix. NarrowName is the way back and must choose the encoding as
 * WideText does.
 */
#include "platform/win32/wide_path.h"

#include <cwchar>

#include "platform/platform.h"

namespace platform::win32 {

namespace {
// Windows takes a path with this prefix literally, so "." and "/" must be resolved before it is
// added.
const wchar_t kLongPrefix[] = L"\\\\?\\";
const wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";
}  // namespace

std::wstring WideText(const CString& text) {
  const std::u16string wide = kParameterEncoding == TEXT_UTF8 ? Utf8ToUtf16(text.str()) : AnsiToUtf16(text.GetString());
  return std::wstring(wide.begin(), wide.end());
}

CString NarrowName(const wchar_t* name) {
  const auto* text = reinterpret_cast<const char16_t*>(name);
  const size_t length = std::wcslen(name);
  return kParameterEncoding == TEXT_UTF8 ? CString(Utf16ToUtf8(text, length)) : Utf16ToAnsi(text, length);
}

bool FullWidePath(const std::wstring& path, std::wstring& full) {
  // The first call asks for the room, terminator included; the second fills it.
  const DWORD room = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (room == 0) return false;
  full.assign(room, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), room, full.data(), nullptr);
  // Success excludes the terminator, so `room` or more means the path grew between the calls.
  if (length == 0 || length >= room) return false;
  full.resize(length);
  return true;
}

std::wstring LongWidePath(const CString& path) {
  const std::wstring wide = WideText(path);
  if (wide.empty() || wide.rfind(kLongPrefix, 0) == 0) return wide;
  std::wstring full;
  if (!FullWidePath(wide, full)) return wide;
  if (full.rfind(L"\\\\", 0) == 0) return kLongUncPrefix + full.substr(2);
  if (full.size() >= 2 && full[1] == L':') return kLongPrefix + full;
  return full;  // a device path ("\\.\...") is taken as it is
}

}  // namespace platform::win32
