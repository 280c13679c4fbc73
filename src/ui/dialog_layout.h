#pragma once

#include <vector>

#include "platform/window.h"

// The layout of a dialog with a resizing frame, from its controls' places as the
// template made them: the stretching boxes (list and edit boxes, never buttons,
// labels or the line number) take what the client area gains or loses, and the
// other controls move with them: those right of the middle by what the wide boxes
// gained across, those below a box that grows downwards by what it gained down.
//
// Fitting makes a dialog that is larger than the work area of its monitor smaller,
// as far as the stretching boxes can give (each keeps a line of text and a third of
// its width), so that every control stays inside; one that fits stays as it is.
class CDialogLayout {
 public:
  struct Stretch {
    int id;
    bool down;  // it grows downwards too (a list or a multi-line edit)
  };

  // Once the dialog of template `templateId` is initialised; after a change of its
  // DPI the template's places are taken again.
  void Capture(WindowHandle dialog, unsigned templateId, std::initializer_list<Stretch> stretching);
  // Before the dialog shows: smaller where the work area needs it (then centred as
  // before, fully on the screen).
  void Fit();
  // WM_SIZE: the controls for the client area's size now.
  void Arrange();

  // A box keeps at least this much of itself, in dialog units.
  static constexpr int kLeastHeight = 14;
  static constexpr int kLeastWidthShare = 3;  // a third of its width

 private:
  struct Item {
    WindowHandle window;
    platform::WindowRect rect;  // as captured
    bool across = false;        // a wide box: stretches across
    bool down = false;
    int spare = 0;  // pixels it can give downwards
  };
  // What the boxes can give across and down, in pixels.
  int SpareAcross() const;
  int SpareDown() const;

  WindowHandle dialog = nullptr;
  platform::WindowRect client;  // the template's client area
  int frameWidth = 0;           // the window's frame and caption
  int frameHeight = 0;
  std::vector<Item> items;
};
