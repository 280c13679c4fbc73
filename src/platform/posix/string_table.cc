// The POSIX build's string table, from the same definitions as the Win32 resource.
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {
struct TableEntry {
  unsigned id;
  const char* german;
  const char* english;  // null: the German text serves
};
constexpr TableEntry kStringTable[] = {
#define TOLVEX_STRING(name, id, text) {id, text, nullptr},
#define TOLVEX_TEXT(name, id, german, english) {id, german, english},
#include "res/strings.def"
#undef TOLVEX_TEXT
#undef TOLVEX_STRING
};
}  // namespace

CString LoadResourceString(unsigned id, Language language) {
  for (const TableEntry& entry : kStringTable)
    if (entry.id == id)
      return CString(language == Language::English && entry.english != nullptr ? entry.english : entry.german);
  return CString();
}

CString FormatResourceString(unsigned id, const CString& insert) {
  // Only "%1" is an insert; the insert itself is not scanned again.
  return FormatResourceInserts(id, {insert});
}
}  // namespace platform
