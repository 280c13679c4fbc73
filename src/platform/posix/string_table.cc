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
#define TOLVEX_STRING(id, text) {id, text},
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
  const CString pattern = LoadResourceString(id);
  CString out;
  const char* p = pattern.GetString();
  while (*p != '\0') {
    if (p[0] == '%' && p[1] == '1') {
      out += insert;
      p += 2;
    } else {
      out += *p++;
    }
  }
  return out;
}
}  // namespace platform
