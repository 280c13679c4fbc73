#pragma once

#include <cstdint>

#include "platform/cstring.h"

namespace plugin {

// A node of the installer's string stack: the next node, then a text buffer of
// stringSize characters. (In a namespace: <signal.h> has a stack_t of its own.)
struct stack_t {
  stack_t* next;
  char text[1];
};

// The per-call state, stored by every exported function as its first step.
struct CallState {
  int32_t stringSize = 0;
  char* variables = nullptr;
  stack_t** stackTop = nullptr;
};
extern CallState callState;

void StoreCallState(int32_t stringSize, char* variables, stack_t** stackTop);
bool PopString(CString& out);
int32_t PopInt();
// Decimal conversion: blanks, one sign, digits; wraps in 32 bits; no hex or octal.
int32_t DecimalToInt(const char* text);
void PushString(const char* text);

}  // namespace plugin
