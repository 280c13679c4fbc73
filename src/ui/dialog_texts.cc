#include "ui/dialog_texts.h"

#include "res/resource.h"

namespace {

// The templates' texts in their order: each dialog's caption (control 0), then its
// controls' texts.
struct TemplateText {
  bool dialog;
  int id;
  unsigned text;
};

constexpr TemplateText kTemplateTexts[] = {
#define TOLVEX_DIALOG(id, extended, x, y, width, height, style, exStyle, caption, pointSize, font) {true, id, caption},
#define TOLVEX_CONTROL(text, id, className, style, x, y, width, height) {false, id, text},
#define TOLVEX_DIALOG_END()
#include "res/dialogs.def"
#undef TOLVEX_DIALOG
#undef TOLVEX_CONTROL
#undef TOLVEX_DIALOG_END
};

}  // namespace

void ShowTemplateTexts(WindowHandle dialog, unsigned templateId, platform::Language language) {
  bool inTemplate = false;
  for (const TemplateText& entry : kTemplateTexts) {
    if (entry.dialog) inTemplate = entry.id == static_cast<int>(templateId);
    if (!inTemplate || entry.text == 0) continue;
    const WindowHandle window = entry.dialog ? dialog : platform::GetItem(dialog, entry.id);
    platform::SetText(window, platform::LoadResourceString(entry.text, language));
  }
}
