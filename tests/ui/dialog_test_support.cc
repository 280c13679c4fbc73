#include "dialog_test_support.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ui_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tolvex-ui-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::string path = Path(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Count(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

headless::IDesktop& Desk() { return headless::Desktop(); }

std::vector<ControlState> Snapshot(WindowHandle dialog) {
  std::vector<ControlState> out;
  for (WindowHandle control : Desk().Controls(dialog)) {
    ControlState state;
    state.text = Desk().Text(control);
    state.visible = Desk().IsVisible(control);
    state.enabled = Desk().IsEnabled(control);
    state.lines = Desk().Lines(control);
    state.curSel = Desk().CurSel(control);
    state.extent = Desk().HorizontalExtent(control);
    out.push_back(state);
  }
  return out;
}

void PressOkAfterWorker::Arm(CProgressDlg& dialog, WindowHandle window) {
  if (thread_.joinable()) return;
  thread_ = std::thread([this, &dialog, window] {
    while (dialog.Runner().IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pressed_ = Desk().Press(window, IDOK);
  });
}

void PressOkAfterWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace ui_test
