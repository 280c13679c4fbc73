#include "db/executable_comment.h"

#include <cctype>
#include <cstdio>

namespace db {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the comment that starts before `at` ends ("*/" outside quotes), or npos.
size_t CommentEnd(const std::string& text, size_t at) {
  char quote = 0;
  for (; at + 1 < text.size(); ++at) {
    const char c = text[at];
    if (quote != 0) {
      if (c == '\\') ++at;
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '*' && text[at + 1] == '/') {
      return at;
    }
  }
  return std::string::npos;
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
  while (at < s.size() && IsBlank(s[at])) ++at;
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
    if (!IsBlank(s[rest])) return text;
  return CString(s.substr(at, end - at));
}

}  // namespace db
