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

// Pushes `params` (the first on top), calls Tolvex as a silent installation does
// when `silent`, and returns its result string.
inline std::string CallTolvex(const std::vector<std::string>& params, bool silent = false) {
  constexpr int kStringSize = 1024;
  plugin::stack_t* top = nullptr;
  tolvex_test::PushParameters(&top, kStringSize, params);
  tolvex_test::CInstallerVariables variables(kStringSize);
  plugin::exec_flags_t flags{};
  flags.silent = silent ? 1 : 0;
  plugin::extra_parameters extra{&flags, nullptr, nullptr, nullptr};
  Tolvex(nullptr, kStringSize, variables.Data(), &top, &extra);
  const std::vector<std::string> left = tolvex_test::TakeStack(&top, kStringSize);
  return left.empty() ? std::string() : left.front();
}
