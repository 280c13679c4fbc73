#pragma once

#include <cstdint>

#include "platform/window.h"

// A list box whose horizontal scroll range stays as wide as its widest line. Its lines
// change only through this wrapper, which therefore keeps their count: each question
// to the list box is a message, and the progress dialog asks for the count twice a
// progress message.
class CExtentListBox {
 public:
  CExtentListBox() = default;
  virtual ~CExtentListBox() = default;
  CExtentListBox(const CExtentListBox&) = delete;
  CExtentListBox& operator=(const CExtentListBox&) = delete;

  void Attach(WindowHandle listBox) {
    window = listBox;
    lineCount = platform::ListCount(listBox);
  }
  // Adds at the end `text`, encoded as `encoding` says; the index, or the list
  // box's error value.
  int AddString(const CString& text, TextEncoding encoding = TEXT_CODE_PAGE);
  // The list box's result for the deletion.
  int DeleteString(int index);
  int GetCount() const { return lineCount; }
  int GetCurSel() const { return platform::ListGetCurSel(window); }
  void SetCurSel(int index) { platform::ListSetCurSel(window, index); }

 private:
  // The width a line needs, in pixels, measured in `dc`.
  static int LineExtent(const platform::CWindowDC& dc, const CString& text, TextEncoding encoding);

  WindowHandle window = nullptr;
  int32_t maxExtent = 0;
  int lineCount = 0;
};
