#include "entry/stack.h"

#include <cstring>

#include "platform/platform.h"

namespace plugin {

CallState callState;

void StoreCallState(int32_t stringSize, char* variables, stack_t** stackTop) {
  callState.stringSize = stringSize;
  callState.variables = variables;
  callState.stackTop = stackTop;
}

bool PopString(CString& out) {
  stack_t** top = callState.stackTop;
  if (top == nullptr || *top == nullptr) return false;
  stack_t* node = *top;
  // The installer's nodes hold stringSize characters; read no further even when
  // the text lacks its terminator.
  const size_t limit = callState.stringSize > 0 ? static_cast<size_t>(callState.stringSize) : 0;
  const size_t length = strnlen(node->text, limit);
  out = CString(node->text, static_cast<int>(length));
  *top = node->next;
  platform::GlobalFreeBlock(node);
  return true;
}

int32_t DecimalToInt(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;  // unsigned arithmetic wraps in 32 bits, as the conversion does
  while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t PopInt() {
  CString text;
  PopString(text);
  return DecimalToInt(text.GetString());
}

void PushString(const char* text) {
  stack_t** top = callState.stackTop;
  if (top == nullptr) return;
  const int32_t size = callState.stringSize;
  if (size < 1) return;
  auto* node = static_cast<stack_t*>(platform::GlobalAllocZeroed(static_cast<size_t>(size) + 8));
  if (node == nullptr) return;  // the stack stays as it was
  const size_t length = strnlen(text, static_cast<size_t>(size) - 1);
  std::memcpy(node->text, text, length);
  node->text[length] = '\0';
  node->next = *top;
  *top = node;
}

}  // namespace plugin
