// How the plug-in reads the words of SQL text wherever it looks at them: white
// space, keywords and names, ASCII letters without case, and the first words of
// a statement after its remarks.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sql_text {

// Space, tab, line feed, carriage return, form feed or vertical tab: what
// separates the words of a statement.
bool IsSpace(char c);
// Space, tab, carriage return or line feed: what the script reader takes for
// blank on a script's line (a remark's end, a client command's words).
bool IsLineBlank(char c);
// An ASCII letter, digit or "_": a character of a keyword or a plain name.
bool IsWordChar(char c);
// A word character, "@" or ".": names read whole with their variable marks and
// qualifiers ("@@SESSION.AUTOCOMMIT").
bool IsNameChar(char c);
// The same words but for the case of ASCII letters (keywords; no code page's letters).
bool EqualsNoCase(std::string_view a, std::string_view b);
// `text` without line blanks at either end.
std::string_view Trimmed(std::string_view text);

// The first words of `text` after white space and remarks ("--" to the line's
// end, "/* */"; with `mysqlRemarks` also "#" to the line's end, and "/*!", an
// executable comment, read as code): runs of name characters, and every other
// character a word of its own. Fills `words` as far as it goes; their number.
size_t LeadingWords(std::string_view text, bool mysqlRemarks, std::span<std::string_view> words);

}  // namespace sql_text
