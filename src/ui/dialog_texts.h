#pragma once

#include "platform/platform.h"
#include "platform/window.h"

// Sets the caption and every control text of `dialog`, a dialog of template
// `templateId` (res/dialogs.def), in `language`: the templates hold string ids
// only, so each dialog calls this when it opens.
void ShowTemplateTexts(WindowHandle dialog, unsigned templateId, platform::Language language);
