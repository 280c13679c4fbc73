#include "entry/details_list.h"

#include <utility>

#include "entry/stack.h"
#include "platform/platform.h"
#include "res/resource.h"

namespace plugin {

CDetailsList::CDetailsList(WindowHandle installer)
    : CDetailsList(installer, [installer](const CString& line) { platform::AppendDetailsLine(installer, line); }) {}

// Decided once per call: the flags and the window do not change during it.
CDetailsList::CDetailsList(WindowHandle installer, LineSink sink)
    : wanted(installer != nullptr && DetailsListWanted()), sink(std::move(sink)) {}

void CDetailsList::OnLine(const CString& text) {
  if (wanted) sink(OneLine(text));
}

void CDetailsList::OnStatement(const CScriptStatement& statement, int kind) {
  if (wanted) sink(StatementLine(statement, kind));
}

CString CDetailsList::OneLine(const CString& text) {
  CString line = text;
  for (const char* lineBreak : {"\r\n", "\r", "\n", "\t"}) line.Replace(lineBreak, " ");
  return line;
}

CString CDetailsList::StatementLine(const CScriptStatement& statement, int kind) {
  const CString sqlCode = FormatString("%ld", static_cast<long>(statement.sqlCode));
  const CString message = OneLine(statement.sqlMsg);
  // Line ends become one blank each, so the first kStatementCharacters come from at
  // most twice as many: a statement of hundreds of megabytes is not copied whole.
  const CString text = OneLine(statement.execText.Left(2 * kStatementCharacters)).Left(kStatementCharacters);
  if (kind == LOG_CORRECTION)
    return platform::FormatResourceInserts(IDS_DETAILS_CORRECTION, {sqlCode, statement.sqlState, message, text});
  return platform::FormatResourceInserts(IDS_DETAILS_ERROR, {FormatString("%d", static_cast<int>(statement.line)),
                                                             sqlCode, statement.sqlState, message, text});
}

}  // namespace plugin
