#include "script/placeholders.h"

#include <string>

#include "script/placeholder_case.h"

CStringList SplitNameList(const CString& nameList) {
  CStringList names;
  CString rest = nameList;
  for (;;) {
    const int separator = rest.Find(';');
    if (separator < 0) {
      if (!rest.IsEmpty()) names.push_back(rest);
      return names;
    }
    names.push_back(rest.Left(separator));
    rest = rest.Mid(separator + 1);
  }
}

CStatementExpansion::CStatementExpansion(CString& text, const CStringList& names, bool schemaOnly,
                                         TextEncoding encoding)
    : text(text), names(names), schemaOnly(schemaOnly) {
  NormalisePlaceholderCase(text, kSchemaPlaceholder, encoding);
  NormalisePlaceholderCase(text, kUserPlaceholder, encoding);
}

bool CStatementExpansion::Next(CString& execText) {
  if (done) return false;
  if (names.empty()) {
    done = true;
    if (schemaOnly) return false;
    execText = text;
    execText.Replace(kUserPlaceholder, "");
    return true;
  }
  if (nextName == names.size()) {
    done = true;
    return false;
  }
  const CString& name = names[nextName++];
  CString expanded = text;
  const int schemaHits = expanded.Replace(kSchemaPlaceholder, name);
  const int userHits = expanded.Replace(kUserPlaceholder, name);
  if (schemaOnly && schemaHits == 0) {
    done = true;
    return false;
  }
  // A statement without placeholders runs once, not once per name.
  if (schemaHits == 0 && userHits == 0) done = true;
  execText = std::move(expanded);
  return true;
}
