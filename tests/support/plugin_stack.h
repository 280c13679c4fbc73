// The installer's side of a plug-in call: parameters pushed onto the string stack in
// nodes of global memory as NSIS builds them, and what the call left taken off again.
// Header-only, so that the node's character type is the including target's (the
// Unicode stack test builds the UTF-16 stack).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "entry/stack.h"
#include "platform/platform.h"

namespace tolvex_test {

// A node of `stringSize` characters: the link to the next node, then the text.
inline size_t StackNodeBytes(int32_t stringSize) {
  return offsetof(plugin::stack_t, text) + static_cast<size_t>(stringSize) * sizeof(plugin::StackChar);
}

// Pushes a node whose buffer holds `text`, without a NUL when the text fills it.
inline void PushNode(plugin::stack_t** top, int32_t stringSize, std::basic_string_view<plugin::StackChar> text) {
  auto* node = static_cast<plugin::stack_t*>(platform::GlobalAllocZeroed(StackNodeBytes(stringSize)));
  if (node == nullptr) {
    std::fprintf(stderr, "tolvex_test: no memory for a stack node\n");
    std::abort();
  }
  std::memcpy(node->text, text.data(),
              std::min(text.size(), static_cast<size_t>(stringSize)) * sizeof(plugin::StackChar));
  node->next = *top;
  *top = node;
}

// The installer's variables as NSIS hands them to every plug-in: $0 to $LANGUAGE,
// each `stringSize` characters of the installer's width (the stack's kind unless
// a test plays the other flavour's installer, whose characters are
// `charSize` bytes), with $LANGUAGE holding `languageId` in decimal (1031,
// German, unless a test says otherwise).
class CInstallerVariables {
 public:
  explicit CInstallerVariables(int32_t stringSize, int32_t languageId = 1031,
                               size_t charSize = sizeof(plugin::StackChar))
      : bytes(static_cast<size_t>(plugin::kLanguageVariable + 1) * static_cast<size_t>(stringSize) * charSize) {
    const std::string id = std::to_string(languageId);
    const size_t language = static_cast<size_t>(plugin::kLanguageVariable) * static_cast<size_t>(stringSize);
    // Little-endian units: a digit is the first byte of its character.
    for (size_t i = 0; i < id.size() && i + 1 < static_cast<size_t>(stringSize); ++i)
      bytes[(language + i) * charSize] = id[i];
  }
  char* Data() { return bytes.data(); }

 private:
  std::vector<char> bytes;
};

// Pushes the texts so that the first ends up on top, each cut to the installer's
// stringSize - 1 characters; a byte becomes the character of the same number
// (Windows-1252 and UTF-16 agree outside 0x80..0x9F).
inline void PushParameters(plugin::stack_t** top, int32_t stringSize, const std::vector<std::string>& texts) {
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    std::basic_string<plugin::StackChar> text;
    for (const char c : it->substr(0, static_cast<size_t>(std::max(stringSize - 1, 0))))
      text += static_cast<plugin::StackChar>(static_cast<unsigned char>(c));
    PushNode(top, stringSize, text);
  }
}

// Takes every node off and frees it; the texts top first, each up to its NUL or the
// end of its buffer, a character back to the byte of the same number.
inline std::vector<std::string> TakeStack(plugin::stack_t** top, int32_t stringSize) {
  std::vector<std::string> texts;
  while (*top != nullptr) {
    plugin::stack_t* next = (*top)->next;
    std::string text;
    for (int32_t i = 0; i < stringSize && (*top)->text[i] != 0; ++i) text += static_cast<char>((*top)->text[i]);
    texts.push_back(std::move(text));
    platform::GlobalFreeBlock(*top);
    *top = next;
  }
  return texts;
}

}  // namespace tolvex_test
