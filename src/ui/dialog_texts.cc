#include "ui/dialog_texts.h"

#include "res/resource.h"

namespace {

// The templates in their order: each dialog (its caption), then its controls.
struct TemplateEntry {
  bool dialog;
  int id;
  unsigned text;
  int width, height;  // dialog units
};

constexpr TemplateEntry kTemplates[] = {
#define TOLVEX_DIALOG(id, extended, x, y, width, height, style, exStyle, caption, pointSize, font) \
  {true, id, caption, width, height},
#define TOLVEX_CONTROL(text, id, className, style, x, y, width, height) {false, id, text, width, height},
#define TOLVEX_DIALOG_END()
#include "res/dialogs.def"
#undef TOLVEX_DIALOG
#undef TOLVEX_CONTROL
#undef TOLVEX_DIALOG_END
};

template <typename Visit>
void ForEachOfTemplate(unsigned templateId, Visit visit) {
  bool inTemplate = false;
  for (const TemplateEntry& entry : kTemplates) {
    if (entry.dialog) inTemplate = entry.id == static_cast<int>(templateId);
    if (inTemplate) visit(entry);
  }
}

}  // namespace

void ShowTemplateTexts(WindowHandle dialog, unsigned templateId, platform::Language language) {
  ForEachOfTemplate(templateId, [&](const TemplateEntry& entry) {
    if (entry.text == 0) return;
    const WindowHandle window = entry.dialog ? dialog : platform::GetItem(dialog, entry.id);
    platform::SetText(window, platform::LoadResourceString(entry.text, language));
  });
}

std::vector<TemplateControl> TemplateControls(unsigned templateId) {
  std::vector<TemplateControl> controls;
  ForEachOfTemplate(templateId, [&](const TemplateEntry& entry) {
    if (!entry.dialog) controls.push_back({entry.id, entry.width, entry.height});
  });
  return controls;
}
