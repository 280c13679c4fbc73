// The part of the window layer that both window systems share.
#include "platform/window.h"

namespace platform {
namespace {

// One axis of CenteredRect: the start of a span of `size` centred on `low`..`high`.
int CenteredStart(int size, int low, int high, int areaLow, int areaHigh) {
  int start = (low + high) / 2 - size / 2;
  if (start < areaLow)
    start = areaLow;
  else if (start + size > areaHigh)
    start = areaHigh - size;
  return start;
}

}  // namespace

WindowRect CenteredRect(const WindowRect& window, const WindowRect& reference, const WindowRect& workArea) {
  WindowRect out;
  out.left = CenteredStart(window.Width(), reference.left, reference.right, workArea.left, workArea.right);
  out.top = CenteredStart(window.Height(), reference.top, reference.bottom, workArea.top, workArea.bottom);
  out.right = out.left + window.Width();
  out.bottom = out.top + window.Height();
  return out;
}

}  // namespace platform
