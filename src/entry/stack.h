#pragma once

#include <cstdint>

#include "base/cstring.h"

namespace plugin {

// A character of the installer's stack: 8-bit text in the ANSI code page for
// ANSI installers, UTF-16 for Unicode installers (x86-unicode, amd64-unicode).
// Only the stack differs between the builds: its texts are converted to and
// from the ANSI code page right here, and everything past it works on 8-bit text.
#if defined(TOLVEX_UNICODE_STACK)
using StackChar = char16_t;
#else
using StackChar = char;
#endif

// A node of the installer's string stack: the next node, then a text buffer of
// stringSize characters. (In a namespace: <signal.h> has a stack_t of its own.)
struct stack_t {
  stack_t* next;
  StackChar text[1];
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
