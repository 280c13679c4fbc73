#pragma once

#include "ui/message_map.h"

// An edit control of a dialog in which Ctrl+A selects the whole text.
class CSelectAllEdit : public platform::CWindowHandler {
 public:
  CSelectAllEdit() = default;
  ~CSelectAllEdit() override = default;
  CSelectAllEdit(const CSelectAllEdit&) = delete;
  CSelectAllEdit& operator=(const CSelectAllEdit&) = delete;

  bool SubclassWindow(WindowHandle edit) { return platform::SubclassControl(edit, this); }

  BEGIN_MSG_MAP(CSelectAllEdit)
  MESSAGE_HANDLER(WM_CHAR, OnChar)
  END_MSG_MAP()

 private:
  static constexpr uintptr_t kCtrlA = 1;

  intptr_t OnChar(unsigned message, uintptr_t wParam, intptr_t lParam, bool& handled);
};
