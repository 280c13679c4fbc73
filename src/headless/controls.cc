// The control models of the headless window system: buttons, edits (text,
// selection, the characters they take), list boxes (lines, selection, extent) and
// the control functions of platform/window.h over them.
#include <algorithm>

#include "headless/window_state.h"

namespace headless::internal {

bool IsPushButton(const HeadlessWindow* window) {
  const uint32_t type = window->style & BS_TYPEMASK;
  return IsButton(window) && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

HeadlessWindow* FindItemLocked(const HeadlessWindow* dialog, int id) {
  for (const auto& control : dialog->controls)
    if (control->id == id) return control.get();
  return nullptr;
}

// Whether the dialog of `control` may take the user's input at `control`.
bool TakesInputLocked(const HeadlessWindow* control) {
  return IsLiveLocked(control) && control->parent != nullptr && control->parent->enabled && control->visible &&
         control->enabled;
}

// A focused control that is hidden or disabled loses the focus to its dialog.
void DropFocusLocked(HeadlessWindow* window) {
  if (window->parent != nullptr && window->parent->focus == window && (!window->visible || !window->enabled))
    window->parent->focus = nullptr;
}

void NormalisedSelection(const HeadlessWindow* edit, int& start, int& end) {
  const int length = static_cast<int>(edit->text.size());
  auto clamp = [length](int offset) { return offset < 0 || offset > length ? length : offset; };
  start = clamp(edit->selStart);
  end = clamp(edit->selEnd);
  if (start > end) std::swap(start, end);
}

// The edit control's own handling of a character.
void EditCharLocked(HeadlessWindow* edit, unsigned char ch) {
  if ((edit->style & ES_READONLY) != 0) return;
  int start = 0;
  int end = 0;
  NormalisedSelection(edit, start, end);
  std::string insert;
  if (ch == '\b') {
    if (start == end && start > 0) --start;
  } else if (ch == '\n' || ch == '\r') {
    if ((edit->style & ES_MULTILINE) == 0) return;
    insert = "\r\n";
  } else {
    insert.assign(1, static_cast<char>(ch));
  }
  edit->text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), insert);
  edit->selStart = edit->selEnd = start + static_cast<int>(insert.size());
}

intptr_t DefaultProcedure(HeadlessWindow* window, unsigned message, uintptr_t wParam) {
  if (message == WM_INITDIALOG) return 1;  // the dialog manager sets the focus
  if (message == WM_CHAR) {
    std::lock_guard<std::mutex> lock(gLock);
    if (IsLiveLocked(window) && IsEdit(window)) EditCharLocked(window, static_cast<unsigned char>(wParam));
  }
  return 0;
}

}  // namespace headless::internal

namespace platform {

using namespace headless::internal;  // NOLINT: the parts of one window system

WindowHandle GetItem(WindowHandle dialog, int id) {
  return Query(dialog, WindowHandle{}, [id](HeadlessWindow* w) { return FindItemLocked(w, id); });
}

// The headless desktop hands input to the dialog it is given, on that dialog's
// thread: there is no foreground to take.
void ShareOwnersInput(WindowHandle /*dialog*/, bool /*share*/) {}

void FocusControl(WindowHandle dialog, WindowHandle control) {
  Modify(dialog, [control](HeadlessWindow* w) {
    if (IsLiveLocked(control) && control->parent == w && control->visible && control->enabled) w->focus = control;
  });
}

void SetText(WindowHandle window, const CString& text, TextEncoding encoding) {
  const CString shown = ConvertText(text, encoding, kWindowEncoding);
  Modify(window, [&](HeadlessWindow* w) {
    w->text = shown.str();
    w->selStart = w->selEnd = 0;
  });
}

CString GetText(WindowHandle window) {
  return CString(Query(window, std::string(), [](HeadlessWindow* w) { return w->text; }));
}

void Show(WindowHandle window, bool visible) {
  Modify(window, [visible](HeadlessWindow* w) {
    w->visible = visible;
    DropFocusLocked(w);
  });
}

void Enable(WindowHandle window, bool enabled) {
  Modify(window, [enabled](HeadlessWindow* w) {
    w->enabled = enabled;
    DropFocusLocked(w);
  });
}

bool IsShown(WindowHandle window) {
  return Query(window, false, [](HeadlessWindow* w) { return w->visible; });
}
bool IsEnabled(WindowHandle window) {
  return Query(window, false, [](HeadlessWindow* w) { return w->enabled; });
}

int ListAddString(WindowHandle listBox, const CString& text, TextEncoding encoding) {
  const CString shown = ConvertText(text, encoding, kWindowEncoding);
  return Query(listBox, -1, [&](HeadlessWindow* w) {
    if (!IsListBox(w)) return -1;
    w->lines.push_back(shown.str());
    ++w->linesAdded;
    return static_cast<int>(w->lines.size()) - 1;
  });
}

int ListDeleteString(WindowHandle listBox, int index) {
  return Query(listBox, -1, [index](HeadlessWindow* w) {
    if (!IsListBox(w) || index < 0 || index >= static_cast<int>(w->lines.size())) return -1;
    w->lines.erase(w->lines.begin() + index);
    if (w->curSel == index)
      w->curSel = -1;
    else if (w->curSel > index)
      --w->curSel;
    return static_cast<int>(w->lines.size());
  });
}

int ListCount(WindowHandle listBox) {
  return Query(listBox, -1, [](HeadlessWindow* w) { return IsListBox(w) ? static_cast<int>(w->lines.size()) : -1; });
}

CString ListGetText(WindowHandle listBox, int index) {
  return CString(Query(listBox, std::string(), [index](HeadlessWindow* w) {
    return index >= 0 && index < static_cast<int>(w->lines.size()) ? w->lines[static_cast<size_t>(index)]
                                                                   : std::string();
  }));
}

int ListGetCurSel(WindowHandle listBox) {
  return Query(listBox, -1, [](HeadlessWindow* w) { return w->curSel; });
}

void ListSetCurSel(WindowHandle listBox, int index) {
  Modify(listBox, [index](HeadlessWindow* w) {
    w->curSel = index >= 0 && index < static_cast<int>(w->lines.size()) ? index : -1;
  });
}

void ListSetHorizontalExtent(WindowHandle listBox, int pixels) {
  Modify(listBox, [pixels](HeadlessWindow* w) { w->horizontalExtent = pixels; });
}

void EditSelectAll(WindowHandle edit) {
  Modify(edit, [](HeadlessWindow* w) {
    w->selStart = 0;
    w->selEnd = static_cast<int>(w->text.size());
  });
}

void ProgressSetRange(WindowHandle bar, int maximum) {
  Modify(bar, [maximum](HeadlessWindow* w) {
    if (!IsProgressBar(w)) return;
    w->progressMax = maximum;
    w->progressPos = std::clamp(w->progressPos, 0, maximum);
  });
}

void ProgressSetPos(WindowHandle bar, int position) {
  Modify(bar, [position](HeadlessWindow* w) {
    if (IsProgressBar(w)) w->progressPos = std::clamp(position, 0, w->progressMax);
  });
}

// The headless desktop holds no installer window, so there is no details list to add to.
void AppendDetailsLine(WindowHandle /*installer*/, const CString& /*line*/) {}

CWindowDC::CWindowDC(WindowHandle window) : window_(window), dc_(nullptr) {}
CWindowDC::~CWindowDC() = default;
int CWindowDC::TextWidth(const CString& text, TextEncoding encoding) const {
  return kCharWidth * ConvertText(text, encoding, kWindowEncoding).GetLength();
}

int BorderWidth() { return 1; }

}  // namespace platform
