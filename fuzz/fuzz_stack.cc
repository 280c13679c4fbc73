// The installer's string stack with random node texts, string sizes and texts
// pushed; built twice, for the 8-bit and the UTF-16 stack. A pop reads no
// further than the string size, a push writes no further than its node, and a
// pushed text pops as its first stringSize - 1 characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/stack.h"
#include "platform/platform.h"

namespace {

using plugin::stack_t;
using plugin::StackChar;

// A node as small as the installer's may be: the link and stringSize characters.
stack_t* NewNode(FuzzedDataProvider& input, int32_t stringSize, size_t& textLength) {
  const size_t characters = stringSize > 0 ? static_cast<size_t>(stringSize) : 1;
  auto* node =
      static_cast<stack_t*>(platform::GlobalAllocZeroed(offsetof(stack_t, text) + characters * sizeof(StackChar)));
  if (node == nullptr) abort();
  // Often without its terminator: the installer's texts may fill the node.
  textLength = characters;
  for (size_t i = 0; i < characters; ++i) {
    node->text[i] = input.ConsumeIntegral<StackChar>();
    if (node->text[i] == 0 && textLength == characters) textLength = i;
  }
  return node;
}

void FreeStack(stack_t* top) {
  while (top != nullptr) {
    stack_t* next = top->next;
    platform::GlobalFreeBlock(top);
    top = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider input(bytes, size);
  const int32_t stringSize = input.ConsumeIntegralInRange<int32_t>(-2, 1100);
  stack_t* top = nullptr;
  plugin::StoreCallState(stringSize, nullptr, &top);
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0: {  // an installer's node, popped
        size_t length = 0;
        stack_t* node = NewNode(input, stringSize, length);
        node->next = top;
        top = node;
        CString text;
        if (!plugin::PopString(text)) abort();
        if (stringSize <= 0 ? text.GetLength() != 0 : static_cast<size_t>(text.GetLength()) != length) abort();
        break;
      }
      case 1: {  // a text pushed and popped again
        const std::string pushed = input.ConsumeRandomLengthString(2 * 1100);
        const std::string expected =
            pushed.substr(0, std::min(std::strlen(pushed.c_str()), static_cast<size_t>(std::max(stringSize, 1) - 1)));
        stack_t* const before = top;
        plugin::PushString(pushed.c_str());
        if (stringSize < 1) {
          if (top != before) abort();  // nothing is pushed without room for a text
          break;
        }
        if (plugin::PoppedUtf16Parameters()) {
          // A popped node read as UTF-16 (8-bit stack only): the result goes back
          // in UTF-16 for the Unicode installer, cut to its node's characters.
          const std::u16string wide = platform::AnsiToUtf16(expected.c_str());
          stack_t* const node = top;
          if (node == before || std::memcmp(node->text, wide.c_str(), (wide.size() + 1) * sizeof(char16_t)) != 0)
            abort();
          top = node->next;
          platform::GlobalFreeBlock(node);
          break;
        }
        CString popped;
        if (!plugin::PopString(popped) || popped.str() != expected || top != before) abort();
        break;
      }
      case 2:  // a number
        plugin::PushString(input.ConsumeRandomLengthString(40).c_str());
        plugin::PopInt();
        break;
      default: {  // a pop of an empty stack changes nothing
        stack_t* const saved = top;
        top = nullptr;
        CString text = "unchanged";
        if (plugin::PopString(text) || text.str() != "unchanged") abort();
        top = saved;
        break;
      }
    }
  }
  FreeStack(top);
  plugin::StoreCallState(0, nullptr, nullptr);
  return 0;
}
