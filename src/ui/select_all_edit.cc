#include "ui/select_all_edit.h"

intptr_t CSelectAllEdit::OnChar(unsigned /*message*/, uintptr_t wParam, intptr_t /*lParam*/, bool& handled) {
  // Every other character is the control's own business; Ctrl+A is swallowed so
  // the control does not take it as text.
  if (wParam != kCtrlA) {
    handled = false;
    return 0;
  }
  platform::EditSelectAll(windowHandle);
  return 0;
}
