// Paths for Windows' wide file functions. Tolvex holds paths in the parameters'
// encoding (platform::kParameterEncoding: UTF-8 in the Unicode builds, else the
// ANSI code page); the ANSI file functions reach only names the code page can
// spell, and they stop at MAX_PATH (260 characters), the wide
// ones with the "\\?\" prefix take paths of up to 32,767 characters. Every file
// function of the platform layer takes its path through here and gives names
// from the file system back through NarrowName, so that the conversion between
// the parameters' encoding and UTF-16 happens at this one edge.
#pragma once

#include <windows.h>

#include <string>

#include "platform/cstring.h"

namespace platform::win32 {

// `text` of the parameters' encoding in UTF-16.
std::wstring WideText(const CString& text);
// A name or path from a wide file function in the parameters' encoding (in the
// code page, a character it lacks becomes what Windows' conversion makes of it).
CString NarrowName(const wchar_t* name);
// The absolute form of `path` as GetFullPathNameW gives it ("." and ".."
// resolved, "/" as "\"), of any length; false with the system's error.
bool FullWidePath(const std::wstring& path, std::wstring& full);
// `path` absolute with the "\\?\" prefix ("\\?\UNC\server\share\..." for a
// share), which lifts MAX_PATH; a path that cannot be made absolute as it is.
std::wstring LongWidePath(const CString& path);

}  // namespace platform::win32
