#pragma once

#include <vector>

#include "platform/platform.h"
#include "platform/window.h"

// What the dialog templates (res/dialogs.def) say, for the dialogs that open them.

// Sets the caption and every control text of `dialog`, a dialog of template
// `templateId`, in `language`: the templates hold string ids only, so each dialog
// calls this when it opens.
void ShowTemplateTexts(WindowHandle dialog, unsigned templateId, platform::Language language);

// A control of a template: its id and its size in dialog units.
struct TemplateControl {
  int id;
  int width, height;
};
std::vector<TemplateControl> TemplateControls(unsigned templateId);
