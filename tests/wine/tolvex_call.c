/* Plays the installer under Wine without NSIS: loads Tolvex.dll from beside it,
   pushes the arguments so that the first is on top, calls Tolvex with no parent
   window and no extra parameters (so the dialogs show) and prints what is left on
   the stack.

   tolvex_call.exe PARAM...     exit 0 when the call was made

   tolvex_call.exe --hold-log LOG MILLISECONDS PARAM...
     holds LOG open denying writes to others, as a second installer writing its
     entry or an editor does, from just before the call until MILLISECONDS have
     passed; after the stack it prints "elapsed N", the call's milliseconds.

   tolvex_call.exe --parent HANDLE PARAM...
     calls Tolvex with HANDLE (a decimal number) as the installer's window: a
     handle that names no window, as a stale one would. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct StackNode {
  struct StackNode* next;
  char text[1];
} StackNode;

typedef void (*PluginFunction)(HWND parent, int stringSize, char* variables, StackNode** top, void* extra);

enum { kStringSize = 1024 };

static HANDLE heldLog = INVALID_HANDLE_VALUE;
static DWORD holdMilliseconds = 0;

static DWORD WINAPI ReleaseLog(LPVOID unused) {
  (void)unused;
  Sleep(holdMilliseconds);
  CloseHandle(heldLog);
  return 0;
}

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
  int first = 1;
  HWND parent = NULL;
  if (argc >= 3 && strcmp(argv[1], "--parent") == 0) {
    parent = (HWND)(UINT_PTR)strtoul(argv[2], NULL, 10);
    first = 3;
  } else if (argc >= 4 && strcmp(argv[1], "--hold-log") == 0) {
    heldLog = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (heldLog == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "cannot hold %s: %lu\n", argv[2], GetLastError());
      return 2;
    }
    holdMilliseconds = (DWORD)strtoul(argv[3], NULL, 10);
    first = 4;
  }
  StackNode* top = NULL;
  for (int i = argc - 1; i >= first; --i) {
    StackNode* node = (StackNode*)GlobalAlloc(GPTR, sizeof(StackNode) + kStringSize);
    lstrcpynA(node->text, argv[i], kStringSize);
    node->next = top;
    top = node;
  }
  static char variables[25 * kStringSize];
  HANDLE releaser = NULL;
  const DWORD start = GetTickCount();
  if (heldLog != INVALID_HANDLE_VALUE) releaser = CreateThread(NULL, 0, ReleaseLog, NULL, 0, NULL);
  tolvex(parent, kStringSize, variables, &top, NULL);
  const DWORD elapsed = GetTickCount() - start;
  while (top != NULL) {
    StackNode* next = top->next;
    printf("%s\n", top->text);
    GlobalFree(top);
    top = next;
  }
  if (releaser != NULL) {
    printf("elapsed %lu\n", (unsigned long)elapsed);
    WaitForSingleObject(releaser, INFINITE);
    CloseHandle(releaser);
  }
  fflush(stdout);
  return 0;
}
