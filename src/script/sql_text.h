// How the plug-in reads the words of SQL text wherever it looks at them: white
// space, keywords and names, ASCII letters without case, and the first words of
// a statement after its remarks.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sql_text {

// The character tests are inline: the lexer and the readers of first words ask
// them for every byte.
// Space, tab, line feed, carriage return, form feed or vertical tab: what
// separates the words of a statement.
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Space, tab, carriage return or line feed: what the script reader takes for
// blank on a script's line (a remark's end, a client command's words).
inline bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// An ASCII letter, digit or "_": a character of a keyword or a plain name.
inline bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
// A word character, "@" or ".": names read whole with their variable marks and
// qualifiers ("@@SESSION.AUTOCOMMIT").
inline bool IsNameChar(char c) { return IsWordChar(c) || c == '@' || c == '.'; }
// The same words but for the case of ASCII letters (keywords; no code page's
// letters). Inline too: word lists are compared a word at a time, and most
// candidates differ in length.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}
// `text` without line blanks at either end.
std::string_view Trimmed(std::string_view text);

// The first words of `text` after white space and remarks ("--" to the line's
// end, "/* */"; with `mysqlRemarks` also "#" to the line's end, and "/*!", an
// executable comment, read as code): runs of name characters, and every other
// character a word of its own. Fills `words` as far as it goes; their number.
size_t LeadingWords(std::string_view text, bool mysqlRemarks, std::span<std::string_view> words);

}  // namespace sql_text
