#include "ui/dialog_layout.h"

#include <algorithm>

#include "ui/dialog_texts.h"

void CDialogLayout::Capture(WindowHandle dialog, unsigned templateId, std::initializer_list<Stretch> stretching) {
  this->dialog = dialog;
  const platform::WindowRect shown = platform::ClientSize(dialog);
  const platform::WindowRect window = platform::ScreenRect(dialog);
  frameWidth = window.Width() - shown.Width();
  frameHeight = window.Height() - shown.Height();
  items.clear();
  for (const TemplateControl& control : TemplateControls(templateId)) {
    Item item;
    item.window = platform::GetItem(dialog, control.id);
    if (item.window == nullptr) continue;
    item.rect = platform::ControlRect(item.window);
    for (const Stretch& stretch : stretching) {
      if (stretch.id != control.id) continue;
      item.across = item.rect.Width() * 2 > client.Width();
      item.down = stretch.down;
      const int least = control.height > 0 ? item.rect.Height() * kLeastHeight / control.height : 0;
      if (item.down) item.spare = std::max(0, item.rect.Height() - least);
    }
    items.push_back(item);
  }
  // The client area the template asks for: the system may have made a window larger
  // than the screen smaller already, with its controls where the template put them.
  int margin = -1;
  client = shown;
  for (const Item& item : items) {
    const int own = std::min(item.rect.left, item.rect.top);
    margin = margin < 0 ? own : std::min(margin, own);
  }
  for (const Item& item : items) {
    client.right = std::max(client.right, item.rect.right + std::max(margin, 0));
    client.bottom = std::max(client.bottom, item.rect.bottom + std::max(margin, 0));
  }
}

int CDialogLayout::SpareAcross() const {
  int spare = -1;
  for (const Item& item : items)
    if (item.across) {
      const int own = item.rect.Width() - item.rect.Width() / kLeastWidthShare;
      spare = spare < 0 ? own : std::min(spare, own);
    }
  return std::max(spare, 0);
}

int CDialogLayout::SpareDown() const {
  int spare = 0;
  for (const Item& item : items) spare += item.spare;
  return spare;
}

void CDialogLayout::Fit() {
  if (dialog == nullptr) return;
  const platform::WindowRect area = platform::WorkAreaOf(dialog);
  const platform::WindowRect window = platform::ScreenRect(dialog);
  const int width = client.Width() + frameWidth;
  const int height = client.Height() + frameHeight;
  const int lessAcross = std::min(std::max(0, width - area.Width()), SpareAcross());
  const int lessDown = std::min(std::max(0, height - area.Height()), SpareDown());
  if (width - lessAcross == window.Width() && height - lessDown == window.Height()) {
    Arrange();  // the size the template asks for: the controls where it put them
    return;
  }
  platform::ResizeDialog(dialog, width - lessAcross, height - lessDown);
}

void CDialogLayout::Arrange() {
  if (dialog == nullptr) return;
  const platform::WindowRect now = platform::ClientSize(dialog);
  // Smaller than the boxes allow, the window cuts the controls off at its edge.
  const int across = std::max(now.Width() - client.Width(), -SpareAcross());
  const int spareDown = SpareDown();
  const int down = std::max(now.Height() - client.Height(), -spareDown);
  // Each box that grows downwards takes its share of `down` by what it can give;
  // the one that comes last takes what the rounding left.
  std::vector<int> share(items.size(), 0);
  int given = 0;
  size_t last = items.size();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].down || spareDown == 0) continue;
    share[i] = down * items[i].spare / spareDown;
    given += share[i];
    last = i;
  }
  if (last < items.size()) share[last] += down - given;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    platform::WindowRect rect = item.rect;
    int offset = 0;
    for (size_t j = 0; j < items.size(); ++j)
      if (items[j].down && items[j].rect.bottom <= item.rect.top) offset += share[j];
    rect.top += offset;
    rect.bottom += offset + share[i];
    if (item.across) {
      rect.right += across;
    } else if (item.rect.left * 2 >= client.Width()) {
      rect.left += across;
      rect.right += across;
    }
    platform::PlaceControl(item.window, rect);
  }
}
