#include "script/sql_text.h"

namespace sql_text {

namespace {

// Where the remark at `at` ends, or `at` when none begins there.
size_t AfterRemark(std::string_view text, size_t at, bool mysqlRemarks) {
  if (text.substr(at, 2) == "--" || (mysqlRemarks && text[at] == '#')) {
    const size_t lf = text.find('\n', at);
    return lf == std::string_view::npos ? text.size() : lf + 1;
  }
  if (text.substr(at, 2) == "/*" && !(mysqlRemarks && text.substr(at, 3) == "/*!")) {
    const size_t close = text.find("*/", at + 2);
    return close == std::string_view::npos ? text.size() : close + 2;
  }
  return at;
}

}  // namespace

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsLineBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsLineBlank(text.back())) text.remove_suffix(1);
  return text;
}

size_t LeadingWords(std::string_view text, bool mysqlRemarks, std::span<std::string_view> words) {
  size_t count = 0;
  size_t at = 0;
  while (at < text.size() && count < words.size()) {
    if (IsSpace(text[at])) {
      ++at;
      continue;
    }
    const size_t afterRemark = AfterRemark(text, at, mysqlRemarks);
    if (afterRemark != at) {
      at = afterRemark;
      continue;
    }
    size_t end = at + 1;
    if (IsNameChar(text[at]))
      while (end < text.size() && IsNameChar(text[end])) ++end;
    words[count++] = text.substr(at, end - at);
    at = end;
  }
  return count;
}

}  // namespace sql_text
