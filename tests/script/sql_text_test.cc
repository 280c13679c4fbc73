// The words of SQL text as every reader of statements takes them.
#include "script/sql_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(SqlTextTest, WhiteSpaceOfAStatementAndBlanksOfALine) {
  struct Case {
    char c;
    bool space;
    bool lineBlank;
  };
  const Case cases[] = {{' ', true, true},   {'\t', true, true},    {'\r', true, true},   {'\n', true, true},
                        {'\f', true, false}, {'\v', true, false},   {'\0', false, false}, {'_', false, false},
                        {';', false, false}, {'\xA0', false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(sql_text::IsSpace(c.c), c.space) << int(c.c);
    EXPECT_EQ(sql_text::IsLineBlank(c.c), c.lineBlank) << int(c.c);
  }
  EXPECT_EQ(sql_text::Trimmed(" \r\n GO\t\n"), "GO");
  EXPECT_EQ(sql_text::Trimmed("\fGO\v"), "\fGO\v");
  EXPECT_EQ(sql_text::Trimmed(" \t"), "");
}

TEST(SqlTextTest, WordAndNameCharactersAreAscii) {
  for (const char c : std::string("azAZ09_")) EXPECT_TRUE(sql_text::IsWordChar(c)) << c;
  for (const char c : std::string("@.$#-\xC4\xE4")) EXPECT_FALSE(sql_text::IsWordChar(c)) << c;
  EXPECT_TRUE(sql_text::IsNameChar('@'));
  EXPECT_TRUE(sql_text::IsNameChar('.'));
  EXPECT_FALSE(sql_text::IsNameChar('='));
}

TEST(SqlTextTest, KeywordsCompareWithoutTheCaseOfAsciiLetters) {
  EXPECT_TRUE(sql_text::EqualsNoCase("Commit", "COMMIT"));
  EXPECT_TRUE(sql_text::EqualsNoCase("", ""));
  EXPECT_FALSE(sql_text::EqualsNoCase("COMMITS", "COMMIT"));
  EXPECT_FALSE(sql_text::EqualsNoCase("COMMIT", "COMMI"));
  // A code page's letters are no keyword's: "\xE4" and "\xC4" (ä, Ä in Windows-1252) stay apart.
  EXPECT_FALSE(sql_text::EqualsNoCase("\xE4", "\xC4"));
  EXPECT_FALSE(sql_text::EqualsNoCase("[", "{"));
}

struct LeadingCase {
  const char* name;
  const char* text;
  bool mysqlRemarks;
  size_t most;
  std::vector<std::string> words;
};

TEST(SqlTextTest, LeadingWordsFollowRemarksAndNames) {
  const std::vector<LeadingCase> cases = {
      {"plain", "  COMMIT WORK;", false, 6, {"COMMIT", "WORK", ";"}},
      {"line and block remarks", "-- note ; x\n/* a ; b */ BEGIN", false, 6, {"BEGIN"}},
      {"an unclosed remark holds the rest", "/* COMMIT", false, 6, {}},
      {"a line remark to the end", "-- COMMIT", false, 6, {}},
      {"names whole", "SET @@SESSION.autocommit=0", false, 6, {"SET", "@@SESSION.autocommit", "=", "0"}},
      {"at most", "CREATE OR REPLACE PROCEDURE p", false, 2, {"CREATE", "OR"}},
      {"hash is a word elsewhere", "# x\nBEGIN", false, 3, {"#", "x", "BEGIN"}},
      {"hash remark of MySQL", "# x ; y\nBEGIN", true, 3, {"BEGIN"}},
      {"an executable comment is code in MySQL", "/*!40101 SET x */", true, 3, {"/", "*", "!"}},
      {"and a remark elsewhere", "/*!40101 SET x */ END", false, 3, {"END"}},
      {"MariaDB's own comment stays a remark", "/*M!100500 SET x */ END", true, 3, {"END"}},
      {"empty", "", true, 3, {}},
  };
  for (const LeadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> words(c.most);
    const size_t count = sql_text::LeadingWords(c.text, c.mysqlRemarks, words);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count)), c.words);
  }
}

}  // namespace
