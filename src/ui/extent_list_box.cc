#include "ui/extent_list_box.h"

int CExtentListBox::LineExtent(const platform::CWindowDC& dc, const CString& text, TextEncoding encoding) {
  return dc.TextWidth(text, encoding) + 3 * platform::BorderWidth();
}

int CExtentListBox::AddString(const CString& text, TextEncoding encoding) {
  const int index = platform::ListAddString(window, text, encoding);
  if (index >= 0) {
    ++lineCount;
    const platform::CWindowDC dc(window);
    const int extent = LineExtent(dc, text, encoding);
    if (extent > maxExtent) {
      maxExtent = extent;
      platform::ListSetHorizontalExtent(window, maxExtent);
    }
  }
  return index;
}

int CExtentListBox::DeleteString(int index) {
  const int result = platform::ListDeleteString(window, index);
  if (result < 0) return result;
  lineCount = result;  // the lines left
  // The widest line may be the one just removed: measure what is left.
  maxExtent = 0;
  const platform::CWindowDC dc(window);
  for (int i = 0; i < lineCount; ++i) {
    const int extent = LineExtent(dc, platform::ListGetText(window, i), platform::kWindowEncoding);
    if (extent > maxExtent) maxExtent = extent;
  }
  platform::ListSetHorizontalExtent(window, maxExtent);
  return result;
}
