#include "script/executable_comment.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "script/sql_text.h"

namespace {

// Where the comment that starts before `at` ends ("*/" outside quotes), or npos.
size_t CommentEnd(const std::string& text, size_t at) {
  char quote = 0;
  for (; at + 1 < text.size(); ++at) {
    const char c = text[at];
    if (quote != 0) {
      if (c == '\\')
        ++at;
      else if (c == quote)
        quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '*' && text[at + 1] == '/') {
      return at;
    }
  }
  return std::string::npos;
}

// The first word of `text` begins a statement that returns rows.
bool ReturnsRows(const std::string& text) {
  std::string_view first[1];
  if (sql_text::LeadingWords(text, true, first) == 0) return false;
  // "SELECT@@version" is a SELECT: the keyword ends before a variable's mark.
  const std::string_view keyword = first[0].substr(0, first[0].find_first_of("@."));
  for (const char* rows : {"SELECT", "SHOW", "CALL", "WITH", "VALUES", "TABLE", "DESCRIBE", "DESC", "EXPLAIN"})
    if (sql_text::EqualsNoCase(keyword, rows)) return true;
  return false;
}

}  // namespace

long ServerVersionNumber(const std::string& dbmsVersion) {
  // MariaDB's handshake puts "5.5.5-" before its own version for old clients.
  const char* version = dbmsVersion.c_str();
  if (dbmsVersion.compare(0, 6, "5.5.5-") == 0) version += 6;
  int major = 0, minor = 0, patch = 0;
  if (std::sscanf(version, "%d.%d.%d", &major, &minor, &patch) < 1) return 0;
  return major * 10000L + minor * 100L + patch;
}

CString UnwrapExecutableComment(const CString& text, long serverVersion, bool mariaDb) {
  const std::string& s = text.str();
  size_t at = 0;
  while (at < s.size() && sql_text::IsSpace(s[at])) ++at;
  bool mariaDbOnly = false;
  if (s.compare(at, 3, "/*!") == 0) {
    at += 3;
  } else if (s.compare(at, 4, "/*M!") == 0) {
    at += 4;
    mariaDbOnly = true;
  } else {
    return text;
  }
  if (mariaDbOnly && !mariaDb) return text;
  long version = 0;
  const size_t digits = at;
  while (at < s.size() && at - digits < 6 && std::isdigit(static_cast<unsigned char>(s[at])))
    version = version * 10 + (s[at++] - '0');
  if (serverVersion == 0 || version > serverVersion) return text;
  const size_t end = CommentEnd(s, at);
  if (end == std::string::npos) return text;
  for (size_t rest = end + 2; rest < s.size(); ++rest)
    if (!sql_text::IsSpace(s[rest])) return text;
  std::string inner = s.substr(at, end - at);
  // Only what returns rows: the driver refuses some statements it reads itself
  // (SET NAMES), which the server runs from inside the comment as the client does.
  return ReturnsRows(inner) ? CString(std::move(inner)) : text;
}
