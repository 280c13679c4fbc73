/* The cost of the hand-over under Wine, beside an installer run in bench_installer.py:
   a worker thread sends messages with SendMessage into a modal dialog of the main
   thread (an edit control like the progress dialog's line number, and a list box),
   and the dialog's handler does one of the things a progress message may cost.

   win_send_probe COUNT   sends COUNT messages per handler (in turns of 100) and
                          prints, per handler, the median microseconds per message:
     empty        the handler returns at once (the send itself)
     settext      sets the edit's text to a new line number (SetDlgItemText)
     wmsettext    the same with WM_SETTEXT sent to the edit itself
     sametext     sets the edit's text to the text it already shows
     noredraw     sets a new line number with the edit's redrawing switched off
     replacesel   selects the edit's whole text and replaces it (EM_SETSEL, EM_REPLACESEL)
     setint       sets the edit's number with SetDlgItemInt
     plainedit    a new line number into an edit without ES_RIGHT and ES_AUTOHSCROLL
     static       a new line number into a static control
     throttled    a new line number at most every 50 ms, a one-shot timer (SetTimer)
                  setting the latest one when the numbers come faster
     setcursel    selects the last line of the list box again
     listchecks   asks the list box for its count twice and its selection (the
                  progress dialog's checks for the line cap and the selection)
     getcursel    asks the list box for its selection only */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { IDC_LINE = 100, IDC_LIST = 101, IDC_PLAIN = 102, IDC_STATIC = 103 };
enum { WM_PROBE = WM_USER, WM_PROBE_END = WM_USER + 1 };
enum {
  EMPTY,
  SETTEXT,
  WMSETTEXT,
  SAMETEXT,
  NOREDRAW,
  REPLACESEL,
  SETINT,
  PLAINEDIT,
  STATIC,
  THROTTLED,
  SETCURSEL,
  LISTCHECKS,
  GETCURSEL,
  KINDS
};
static const char* const kKindNames[KINDS] = {"empty",      "settext",    "wmsettext", "sametext", "noredraw",
                                              "replacesel", "setint",     "plainedit", "static",   "throttled",
                                              "setcursel",  "listchecks", "getcursel"};
enum { kLineTimer = 1, kLineIntervalMs = 50 };

static long gCount = 10000;
static double gMicroseconds[KINDS];

static double Now(void) {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return (double)counter.QuadPart * 1e6 / (double)frequency.QuadPart;
}

static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return x < y ? -1 : x > y;
}

/* The kinds take turns in blocks of kBlock sends, so that a machine that drifts
   moves them alike; each kind's figure is the median of its blocks. */
enum { kBlock = 100, kMaxBlocks = 1000 };
static double gBlocks[KINDS][kMaxBlocks];

static DWORD WINAPI Sender(LPVOID parameter) {
  HWND dialog = (HWND)parameter;
  HWND line = GetDlgItem(dialog, IDC_LINE);
  long blocks = gCount / kBlock;
  if (blocks < 1) blocks = 1;
  if (blocks > kMaxBlocks) blocks = kMaxBlocks;
  long number = 0;
  for (long block = 0; block < blocks; ++block) {
    for (int kind = 0; kind < KINDS; ++kind) {
      if (kind == NOREDRAW) SendMessageA(line, WM_SETREDRAW, FALSE, 0);
      const double start = Now();
      for (long i = 0; i < kBlock; ++i) SendMessageA(dialog, WM_PROBE, (WPARAM)kind, (LPARAM)++number);
      gBlocks[kind][block] = (Now() - start) / kBlock;
      if (kind == NOREDRAW) SendMessageA(line, WM_SETREDRAW, TRUE, 0);
    }
  }
  for (int kind = 0; kind < KINDS; ++kind) {
    qsort(gBlocks[kind], (size_t)blocks, sizeof(double), CompareDoubles);
    gMicroseconds[kind] =
        blocks % 2 ? gBlocks[kind][blocks / 2] : (gBlocks[kind][blocks / 2 - 1] + gBlocks[kind][blocks / 2]) / 2;
  }
  SendMessageA(dialog, WM_PROBE_END, 0, 0);
  return 0;
}

/* The throttled handler's state, on the dialog's thread. */
static long gLatestLine;
static DWORD gLineShownAt;
static BOOL gLineTimerSet;

static void ShowLatestLine(HWND dialog) {
  char text[32];
  snprintf(text, sizeof text, "%ld", gLatestLine);
  SetDlgItemTextA(dialog, IDC_LINE, text);
  gLineShownAt = GetTickCount();
}

static void ShowLineThrottled(HWND dialog, long line) {
  gLatestLine = line;
  const DWORD elapsed = GetTickCount() - gLineShownAt;
  if (elapsed >= kLineIntervalMs) {
    ShowLatestLine(dialog);
  } else if (!gLineTimerSet) {
    SetTimer(dialog, kLineTimer, kLineIntervalMs - elapsed, NULL);
    gLineTimerSet = TRUE;
  }
}

static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  char text[32];
  switch (message) {
    case WM_TIMER:
      KillTimer(dialog, kLineTimer);
      gLineTimerSet = FALSE;
      ShowLatestLine(dialog);
      return TRUE;
    case WM_INITDIALOG:
      SendDlgItemMessageA(dialog, IDC_LIST, LB_ADDSTRING, 0, (LPARAM) "Verarbeitung gestarter...");
      SetDlgItemTextA(dialog, IDC_LINE, "1");
      CloseHandle(CreateThread(NULL, 0, Sender, dialog, 0, NULL));
      return TRUE;
    case WM_PROBE:
      switch ((int)wParam) {
        case SETTEXT:
        case NOREDRAW:
          snprintf(text, sizeof text, "%ld", (long)lParam);
          SetDlgItemTextA(dialog, IDC_LINE, text);
          break;
        case WMSETTEXT:
          snprintf(text, sizeof text, "%ld", (long)lParam);
          SendDlgItemMessageA(dialog, IDC_LINE, WM_SETTEXT, 0, (LPARAM)text);
          break;
        case SAMETEXT:
          SetDlgItemTextA(dialog, IDC_LINE, "1");
          break;
        case REPLACESEL:
          snprintf(text, sizeof text, "%ld", (long)lParam);
          SendDlgItemMessageA(dialog, IDC_LINE, EM_SETSEL, 0, -1);
          SendDlgItemMessageA(dialog, IDC_LINE, EM_REPLACESEL, FALSE, (LPARAM)text);
          break;
        case SETINT:
          SetDlgItemInt(dialog, IDC_LINE, (UINT)lParam, FALSE);
          break;
        case PLAINEDIT:
        case STATIC:
          snprintf(text, sizeof text, "%ld", (long)lParam);
          SetDlgItemTextA(dialog, (int)wParam == STATIC ? IDC_STATIC : IDC_PLAIN, text);
          break;
        case THROTTLED:
          ShowLineThrottled(dialog, (long)lParam);
          break;
        case SETCURSEL:
          SendDlgItemMessageA(dialog, IDC_LIST, LB_SETCURSEL, 0, 0);
          break;
        case LISTCHECKS:
          SendDlgItemMessageA(dialog, IDC_LIST, LB_GETCOUNT, 0, 0);
          SendDlgItemMessageA(dialog, IDC_LIST, LB_GETCOUNT, 0, 0);
          SendDlgItemMessageA(dialog, IDC_LIST, LB_GETCURSEL, 0, 0);
          break;
        case GETCURSEL:
          SendDlgItemMessageA(dialog, IDC_LIST, LB_GETCURSEL, 0, 0);
          break;
      }
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_PROBE_END:
      EndDialog(dialog, 1);
      return TRUE;
  }
  return FALSE;
}

/* A dialog template in memory: a caption, an edit and a list box. */
static WORD* Align(WORD* p) { return (WORD*)(((ULONG_PTR)p + 3) & ~(ULONG_PTR)3); }

static WORD* AddItem(WORD* p, DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom) {
  p = Align(p);
  DLGITEMTEMPLATE* item = (DLGITEMTEMPLATE*)p;
  item->style = style | WS_CHILD | WS_VISIBLE;
  item->dwExtendedStyle = 0;
  item->x = x;
  item->y = y;
  item->cx = cx;
  item->cy = cy;
  item->id = id;
  p = (WORD*)(item + 1);
  *p++ = 0xFFFF;
  *p++ = classAtom;
  *p++ = 0; /* no text */
  *p++ = 0; /* no creation data */
  return p;
}

int main(int argc, char** argv) {
  if (argc > 1) gCount = atol(argv[1]);
  static WORD buffer[512];
  memset(buffer, 0, sizeof buffer);
  DLGTEMPLATE* dialog = (DLGTEMPLATE*)buffer;
  dialog->style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;
  dialog->cdit = 4;
  dialog->cx = 300;
  dialog->cy = 200;
  WORD* p = (WORD*)(dialog + 1);
  *p++ = 0; /* no menu */
  *p++ = 0; /* the dialog class */
  const char* caption = "Tolvex Probe";
  while (*caption) *p++ = (WORD)*caption++;
  *p++ = 0;
  p = AddItem(p, ES_RIGHT | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, 200, 7, 77, 12, IDC_LINE, 0x0081);
  p = AddItem(p, LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 7, 30, 280, 160, IDC_LIST, 0x0083);
  p = AddItem(p, ES_READONLY | WS_BORDER, 7, 7, 77, 12, IDC_PLAIN, 0x0081);
  p = AddItem(p, SS_RIGHT, 100, 7, 77, 12, IDC_STATIC, 0x0082);
  if (DialogBoxIndirectParamA(GetModuleHandleA(NULL), dialog, NULL, Procedure, 0) != 1) return 1;
  for (int kind = 0; kind < KINDS; ++kind) printf("%s %.2f\n", kKindNames[kind], gMicroseconds[kind]);
  return 0;
}
