// One call of the exported Tolvex function as an installer makes it, for the
// benchmarks that run whole scripts in their own process.
#pragma once

#include <string>
#include <vector>

#include "entry/stack.h"
#include "plugin_stack.h"
#include "platform/window.h"

extern "C" void Tolvex(WindowHandle parentWindow, int stringSize, char* variables, plugin::stack_t** stackTop,
                       plugin::extra_parameters* extra);

// Pushes `params` (the first on top), calls Tolvex and returns its result string.
inline std::string CallTolvex(const std::vector<std::string>& params) {
  constexpr int kStringSize = 1024;
  plugin::stack_t* top = nullptr;
  tolvex_test::PushParameters(&top, kStringSize, params);
  char variables[64] = {};
  Tolvex(nullptr, kStringSize, variables, &top, nullptr);
  const std::vector<std::string> left = tolvex_test::TakeStack(&top, kStringSize);
  return left.empty() ? std::string() : left.front();
}
