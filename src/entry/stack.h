#pragma once

#include <cstdint>

#include "platform/cstring.h"

namespace plugin {

// The installer's execution flags, laid out as the installer holds them.
struct exec_flags_t {
  int autoclose;
  int all_user_var;
  int exec_error;  // what IfErrors reads
  int abort;
  int exec_reboot;
  int reboot_called;
  int XXX_cur_insttype;  // no longer used by the installer
  int plugin_api_version;
  int silent;  // what IfSilent reads
  int instdir_error;
  int rtl;
  int errlvl;
  int alter_reg_view;
  int status_update;  // SetDetailsPrint's bits
};
// The bit of status_update that SetDetailsPrint textonly and none set (they store
// 2 and 6; listonly stores 4): the details list gets no lines.
constexpr int kStatusUpdateNoDetails = 2;

// The fifth argument of every plug-in function. Only the flags are used; the
// installer's callbacks follow them (called with its own calling convention).
struct extra_parameters {
  exec_flags_t* exec_flags;
  void* ExecuteCodeSegment;
  void* validate_filename;
  void* RegisterPluginCallback;
};

// Everything that depends on the stack's character type lies in a namespace of its
// variant, so that both variants of the library link into one program (the native
// tests of the UTF-16 stack) without one taking the other's place.
#if defined(TOLVEX_UNICODE_STACK)
#define TOLVEX_STACK_VARIANT utf16
#else
#define TOLVEX_STACK_VARIANT ansi
#endif
inline namespace TOLVEX_STACK_VARIANT {

// A character of the installer's stack: 8-bit text in the ANSI code page for
// ANSI installers, UTF-16 for Unicode installers (x86-unicode, amd64-unicode).
// Only the stack differs between the builds: its texts are converted right here,
// popped ones to the parameters' encoding (platform::kParameterEncoding: UTF-8 in
// the Unicode builds for Windows), pushed results from the code page, and
// everything past it works on 8-bit text.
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
  extra_parameters* extra = nullptr;  // null from callers that pass none
  bool utf16Parameters = false;
  bool ansiParameters = false;
};
extern CallState callState;

void StoreCallState(int32_t stringSize, char* variables, stack_t** stackTop, extra_parameters* extra = nullptr);
// The installer's error flag, which its script reads with IfErrors. It is only ever
// set: clearing it is the script's business (ClearErrors).
void SetErrorFlag();
// The installer runs silently (Setup.exe /S).
bool IsSilent();
// The installer takes lines for its details list: not silent, and the script's
// SetDetailsPrint lets the list grow (none and textonly keep it as it is).
bool DetailsListWanted();
// A popped node held UTF-16 text: a Unicode installer calls the 8-bit build, and
// every parameter would read as its first character. Never in the Unicode builds.
// From then on the call's PushString writes UTF-16, so the installer reads the result.
bool PoppedUtf16Parameters();
// The opposite mix-up: an ANSI installer calls a Unicode build. Its nodes hold
// 8-bit text, which read as UTF-16 is two letters a character. Certain only where
// the text is known: true, from then on for the call, when the top node's text
// read as 8-bit text is a word `isKeyword` accepts (the database type every
// exported function takes first). The call's nodes are then popped as 8-bit text
// and its PushString writes 8-bit text, so the installer reads the result. Never
// in the 8-bit build.
bool TopIsAnsiKeyword(bool (*isKeyword)(const CString& upperCased));
bool PoppedAnsiParameters();
// The installer's variable $LANGUAGE (the index NSIS gives it among the variables
// it hands every plug-in, each stringSize characters of the installer's kind): a
// Windows language id, 0 when there are no variables or it holds no number. Read
// after the parameters, so that an installer of the other flavour is read in its
// own characters.
constexpr int kLanguageVariable = 24;
int32_t InstallerLanguageId();
bool PopString(CString& out);
int32_t PopInt();
// Decimal conversion: blanks, one sign, digits; wraps in 32 bits; no hex or octal.
int32_t DecimalToInt(const char* text);
void PushString(const char* text);

}  // namespace TOLVEX_STACK_VARIANT
}  // namespace plugin
