// tolvex-host plays the installer: it loads the plug-in, pushes the parameters
// so that the first one is on top, calls an exported function with a null
// parent window and prints what is left on the stack, top first.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry/stack.h"
#include "platform/platform.h"

namespace {

using PluginFunction = void (*)(void* parentWindow, int stringSize, char* variables, stack_t** stackTop);

int Usage(const char* message) {
  std::fprintf(stderr, "tolvex-host: %s\n", message);
  std::fprintf(stderr, "usage: tolvex-host [--library PATH] [--string-size N] FUNCTION [PARAM ...]\n");
  return 2;
}

std::string DefaultLibrary(const char* argv0) {
  std::string self = argv0;
  char resolved[4096];
  ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (n > 0) {
    resolved[n] = '\0';
    self = resolved;
  }
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/libTolvex.so";
}

void Push(stack_t** top, int stringSize, const char* text) {
  auto* node = static_cast<stack_t*>(platform::GlobalAllocZeroed(static_cast<size_t>(stringSize) + 8));
  std::strncpy(node->text, text, static_cast<size_t>(stringSize) - 1);
  node->next = *top;
  *top = node;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library;
  int stringSize = 1024;
  int arg = 1;
  while (arg < argc && std::strncmp(argv[arg], "--", 2) == 0) {
    if (std::strcmp(argv[arg], "--library") == 0 && arg + 1 < argc) {
      library = argv[arg + 1];
      arg += 2;
    } else if (std::strcmp(argv[arg], "--string-size") == 0 && arg + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[arg + 1], &end, 10);
      if (end == argv[arg + 1] || *end != '\0' || value < 1 || value > 1 << 20)
        return Usage("--string-size takes a number from 1 to 1048576");
      stringSize = static_cast<int>(value);
      arg += 2;
    } else {
      return Usage((std::string("unknown option ") + argv[arg]).c_str());
    }
  }
  if (arg >= argc) return Usage("no FUNCTION given");
  const char* function = argv[arg++];
  if (library.empty()) library = DefaultLibrary(argv[0]);

  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Usage((std::string("cannot load ") + library + ": " + dlerror()).c_str());
  auto call = reinterpret_cast<PluginFunction>(dlsym(handle, function));
  if (call == nullptr) return Usage((std::string("no function ") + function + " in " + library).c_str());

  stack_t* top = nullptr;
  for (int i = argc - 1; i >= arg; --i) Push(&top, stringSize, argv[i]);
  char variables[1] = {0};
  call(nullptr, stringSize, variables, &top);
  while (top != nullptr) {
    stack_t* next = top->next;
    std::printf("%s\n", top->text);
    platform::GlobalFreeBlock(top);
    top = next;
  }
  std::fflush(stdout);
  return 0;
}
