// The Linux build's one export besides the plug-in functions: tolvex-host has its
// own copy of the window system, so it reaches the library's through this call.
#include "headless/desktop.h"

// Makes `observer` (null: none) the observer of the library's window system and
// returns that system's desktop, through which the observer reads and drives it.
extern "C" __attribute__((visibility("default"))) headless::IDesktop* TolvexSetWindowObserver(
    headless::IWindowObserver* observer) {
  headless::IDesktop& desktop = headless::Desktop();
  desktop.SetObserver(observer);
  return &desktop;
}
