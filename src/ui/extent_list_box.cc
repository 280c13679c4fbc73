/*
 * Adds and removes list box lines while keeping the horizontal scroll range at the width of the
 * widest one. An addition can only widen the range, so it measures just the new line; a deletion
 * measures again the lines that are left.
 */
#include "ui/extent_list_box.h"

int CExtentListBox::LineExtent(const platform::CWindowDC& dc, const CString& text) {
  return dc.TextWidth(text) + 3 * platform::BorderWidth();
}

int CExtentListBox::AddString(const CString& text) {
  const int index = platform::ListAddString(window, text);
  if (index >= 0) {
    ++lineCount;
    const platform::CWindowDC dc(window);
    const int extent = LineExtent(dc, text);
    if (extent > maxExtent) {
      maxExtent = extent;
      platform::ListSetHorizontalExtent(window, maxExtent);
    }
  }
  return index;
}

int CExtentListBox::DeleteString(int index) {
  const int result = platform::ListDeleteString(window, index);
  // An error value must not reach lineCount, the bound of the loop below.
  if (result < 0) return result;
  lineCount = result;  // the lines left
  // The widest line may be the one just removed: measure what is left.
  maxExtent = 0;
  const platform::CWindowDC dc(window);
  for (int i = 0; i < lineCount; ++i) {
    const int extent = LineExtent(dc, platform::ListGetText(window, i));
    if (extent > maxExtent) maxExtent = extent;
  }
  platform::ListSetHorizontalExtent(window, maxExtent);
  return result;
}
