#include "entry/stack.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace plugin {
inline namespace TOLVEX_STACK_VARIANT {

CallState callState;

namespace {

// Characters of a node's text up to its NUL; the installer's nodes hold
// stringSize characters, so no further even when the terminator is missing.
size_t NodeTextLength(const StackChar* text, int32_t stringSize) {
  const size_t limit = stringSize > 0 ? static_cast<size_t>(stringSize) : 0;
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

// The node text as Tolvex's 8-bit text, and Tolvex's text as node text.
#if defined(TOLVEX_UNICODE_STACK)
// Every character kept where the plug-in holds its parameters as UTF-8 (platform.h).
CString FromNodeText(const StackChar* text, size_t length) {
  if (platform::kParameterEncoding == TEXT_CODE_PAGE) return platform::Utf16ToAnsi(text, length);
  CString result;
  result.str() = platform::Utf16ToUtf8(text, length);
  return result;
}
std::u16string ToNodeText(const char* text) { return platform::AnsiToUtf16(text); }
#else
CString FromNodeText(const StackChar* text, size_t length) { return CString(text, static_cast<int>(length)); }
std::string_view ToNodeText(const char* text) { return text; }
#endif

// UTF-16 text read as 8-bit text: two or more characters whose bytes alternate with
// NULs ('S', 0, 'Q', 0, ...). The installer's nodes are zero-filled past their text,
// so an 8-bit text never has a further character after its NUL; a one-character
// text ("0", "1") reads the same either way.
bool IsUtf16Text(const StackChar* text, int32_t stringSize) {
  if (sizeof(StackChar) != 1 || stringSize < 4) return false;
  return text[0] != 0 && text[1] == 0 && text[2] != 0 && text[3] == 0;
}

// Links a zero-filled node with `nodeText` on top, cut in the node's characters:
// stringSize - 1 of them and the NUL.
template <typename NodeText>
void PushNodeText(const NodeText& nodeText) {
  using Char = typename NodeText::value_type;
  stack_t** top = callState.stackTop;
  if (top == nullptr) return;
  const int32_t size = callState.stringSize;
  if (size < 1) return;
  // The installer's own nodes are sizeof(stack_t) + stringSize characters long.
  const size_t bytes = sizeof(stack_t) + static_cast<size_t>(size) * sizeof(Char);
  auto* node = static_cast<stack_t*>(platform::GlobalAllocZeroed(bytes));
  if (node == nullptr) return;  // the stack stays as it was
  const size_t length = std::min(nodeText.size(), static_cast<size_t>(size) - 1);
  std::memcpy(node->text, nodeText.data(), length * sizeof(Char));  // the NUL is there already
  node->next = *top;
  *top = node;
}

}  // namespace

void StoreCallState(int32_t stringSize, char* variables, stack_t** stackTop, extra_parameters* extra) {
  callState.stringSize = stringSize;
  callState.variables = variables;
  callState.stackTop = stackTop;
  callState.extra = extra;
  callState.utf16Parameters = false;
  callState.ansiParameters = false;
}

// The installer's execution flags; nullptr from an old caller.
exec_flags_t* ExecFlags() { return callState.extra != nullptr ? callState.extra->exec_flags : nullptr; }

void SetErrorFlag() {
  if (exec_flags_t* flags = ExecFlags()) flags->exec_error = 1;
}

bool IsSilent() {
  const exec_flags_t* flags = ExecFlags();
  return flags != nullptr && flags->silent != 0;
}

bool DetailsListWanted() {
  const exec_flags_t* flags = ExecFlags();
  return flags != nullptr && flags->silent == 0 && (flags->status_update & kStatusUpdateNoDetails) == 0;
}

bool PoppedUtf16Parameters() { return callState.utf16Parameters; }

// An 8-bit node's text: its bytes up to the NUL, within the stringSize bytes an
// 8-bit installer's node holds.
static CString AnsiNodeText(const stack_t* node, int32_t stringSize) {
  const auto* bytes = reinterpret_cast<const char*>(node->text);
  const size_t limit = stringSize > 0 ? static_cast<size_t>(stringSize) : 0;
  size_t length = 0;
  while (length < limit && bytes[length] != 0) ++length;
  return CString(bytes, static_cast<int>(length));
}

bool TopIsAnsiKeyword(bool (*isKeyword)(const CString& upperCased)) {
  if (sizeof(StackChar) == 1) return false;
  stack_t** top = callState.stackTop;
  if (top == nullptr || *top == nullptr) return false;
  // Read as UTF-16, a keyword's bytes pair into letters no keyword has.
  CString word = AnsiNodeText(*top, callState.stringSize);
  word.MakeUpper();
  if (!isKeyword(word)) return false;
  callState.ansiParameters = true;
  return true;
}

bool PoppedAnsiParameters() { return callState.ansiParameters; }

int32_t InstallerLanguageId() {
  if (callState.variables == nullptr || callState.stringSize <= 0) return 0;
  // The installer's own characters: the other flavour's, where its parameters were.
  const bool wide = sizeof(StackChar) == 2 ? !callState.ansiParameters : callState.utf16Parameters;
  const size_t charSize = wide ? 2 : 1;
  const auto* variable = reinterpret_cast<const unsigned char*>(callState.variables) +
                         static_cast<size_t>(kLanguageVariable) * static_cast<size_t>(callState.stringSize) * charSize;
  std::string digits;
  for (int32_t i = 0; i < callState.stringSize; ++i) {
    const unsigned char* unit = variable + static_cast<size_t>(i) * charSize;
    const unsigned value = wide ? static_cast<unsigned>(unit[0] | (unit[1] << 8)) : unit[0];
    if (value == 0 || value > 0x7F) break;
    digits += static_cast<char>(value);
  }
  return DecimalToInt(digits.c_str());
}

bool PopString(CString& out) {
  stack_t** top = callState.stackTop;
  if (top == nullptr || *top == nullptr) return false;
  stack_t* node = *top;
  if (IsUtf16Text(node->text, callState.stringSize)) callState.utf16Parameters = true;
  // Copied into `out`'s own buffer and every other copy wiped: the parameter
  // may be a password, which must not stay behind in freed memory.
  CString text;
  if (callState.ansiParameters) {
    text = AnsiNodeText(node, callState.stringSize);
    platform::WipeMemory(node->text, static_cast<size_t>(text.GetLength()));
  } else {
    const size_t length = NodeTextLength(node->text, callState.stringSize);
    text = FromNodeText(node->text, length);
    platform::WipeMemory(node->text, length * sizeof(StackChar));
  }
  out.str().assign(text.str());
  text.Wipe();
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
  // The result of a call from a Unicode installer (refused, see PoppedUtf16Parameters)
  // goes back as it reads its nodes.
  if (callState.utf16Parameters) return PushNodeText(platform::AnsiToUtf16(text));
  if (callState.ansiParameters) return PushNodeText(std::string_view(text));
  PushNodeText(ToNodeText(text));
}

}  // namespace TOLVEX_STACK_VARIANT
}  // namespace plugin
