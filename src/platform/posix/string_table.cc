// The POSIX build's string table, from the same definitions as the Win32 resource.
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {
struct TableEntry {
  unsigned id;
  const char* text;
};
constexpr TableEntry kStringTable[] = {
#define TOLVEX_STRING(name, id, text) {id, text},
#include "res/strings.def"
#undef TOLVEX_STRING
};
}  // namespace

CString LoadResourceString(unsigned id) {
  for (const TableEntry& entry : kStringTable)
    if (entry.id == id) return CString(entry.text);
  return CString();
}

CString FormatResourceString(unsigned id, const CString& insert) {
  // Only "%1" is an insert; the insert itself is not scanned again.
  return FormatResourceInserts(id, {insert});
}
}  // namespace platform
