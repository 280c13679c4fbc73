#include "script/literal_scan.h"

#include "platform/platform.h"

CLiteralScan ScanLiterals(const std::string& text, bool openAtStart, std::string* classes, TextEncoding encoding) {
  CLiteralScan scan;
  bool open = openAtStart;
  if (classes != nullptr) classes->assign(text.size(), LITERAL_OUTSIDE);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin; p < end;) {
    const size_t step = ScriptCharStep(encoding, p, end);
    size_t inside = open ? step : 0;  // bytes from p on that belong to a literal
    if (step == 1 && *p == '\'') {
      inside = 1;
      if (!open) {
        open = true;
        scan.openerOffset = static_cast<int>(p - begin);
      } else if (p + 1 < end && p[1] == '\'') {
        inside = 2;
      } else {
        open = false;
      }
    }
    if (classes != nullptr && inside > 0) classes->replace(static_cast<size_t>(p - begin), inside, inside, LITERAL_INSIDE);
    p += inside > step ? inside : step;
  }
  scan.openAtEnd = open;
  if (!open) scan.openerOffset = -1;
  return scan;
}
