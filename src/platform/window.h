// The window system the dialogs are written against: real windows on Win32,
// a headless window system of our own on POSIX (see posix/headless_windows.h).
#pragma once

#include <cstdint>

#include "platform/cstring.h"

#if defined(_WIN32)
#include <windows.h>
using WindowHandle = HWND;
#else
struct HeadlessWindow;
using WindowHandle = HeadlessWindow*;
#endif

namespace platform {

// The blocking send: from another thread it waits until the window's thread
// has handled the message (inside its modal loop); on the window's own thread
// it calls the handler directly.
intptr_t SendWindowMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform
