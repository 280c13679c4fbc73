/* Plays the installer under Wine without NSIS: loads Tolvex.dll from beside it,
   pushes the arguments so that the first is on top, calls Tolvex with no parent
   window and no extra parameters (so the dialogs show) and prints what is left on
   the stack.

   tolvex_call.exe PARAM...     exit 0 when the call was made */
#include <windows.h>
#include <stdio.h>
#include <string.h>

typedef struct StackNode {
  struct StackNode* next;
  char text[1];
} StackNode;

typedef void (*PluginFunction)(HWND parent, int stringSize, char* variables, StackNode** top, void* extra);

enum { kStringSize = 1024 };

int main(int argc, char** argv) {
  HMODULE library = LoadLibraryA("Tolvex.dll");
  if (library == NULL) {
    fprintf(stderr, "cannot load Tolvex.dll: %lu\n", GetLastError());
    return 2;
  }
  PluginFunction tolvex = (PluginFunction)(void (*)(void))GetProcAddress(library, "Tolvex");
  if (tolvex == NULL) {
    fprintf(stderr, "no function Tolvex\n");
    return 2;
  }
  StackNode* top = NULL;
  for (int i = argc - 1; i >= 1; --i) {
    StackNode* node = (StackNode*)GlobalAlloc(GPTR, sizeof(StackNode) + kStringSize);
    lstrcpynA(node->text, argv[i], kStringSize);
    node->next = top;
    top = node;
  }
  static char variables[25 * kStringSize];
  tolvex(NULL, kStringSize, variables, &top, NULL);
  while (top != NULL) {
    StackNode* next = top->next;
    printf("%s\n", top->text);
    GlobalFree(top);
    top = next;
  }
  fflush(stdout);
  return 0;
}
