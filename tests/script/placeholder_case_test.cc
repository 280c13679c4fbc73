// The one-pass placeholder normalisation: the cases that show its rules, and the
// same results as the plain procedure on random statements.
#include "script/placeholder_case.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "placeholder_case_reference.h"

namespace {

struct CaseOfPlaceholders {
  const char* text;
  const char* expected;
};

class PlaceholderCase : public ::testing::TestWithParam<CaseOfPlaceholders> {};

TEST_P(PlaceholderCase, NormalisesBothPlaceholders) {
  CString text = GetParam().text;
  NormalisePlaceholderCase(text, "%SCHEMA%");
  NormalisePlaceholderCase(text, "%USER%");
  EXPECT_EQ(text.str(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Script, PlaceholderCase,
    ::testing::Values(CaseOfPlaceholders{"GRANT SELECT ON %schema%.T TO %User%",
                                         "GRANT SELECT ON %SCHEMA%.T TO %USER%"},
                      CaseOfPlaceholders{"%Schema%.A, %SCHEMA%.B, %schema%.C", "%SCHEMA%.A, %SCHEMA%.B, %SCHEMA%.C"},
                      CaseOfPlaceholders{"UPDATE T SET A = '100%'", "UPDATE T SET A = '100%'"},
                      CaseOfPlaceholders{"", ""},
                      CaseOfPlaceholders{"%SCHEM% %USERS% %US%ER%", "%SCHEM% %USERS% %US%ER%"},
                      // Letters with a case partner outside ASCII are no placeholder letters.
                      CaseOfPlaceholders{"%\xe9sChema% %user\xe9%", "%\xe9sChema% %user\xe9%"},
                      // Overlapping spellings share their "%": the search goes on after a hit,
                      // so the second of two overlapping ones stays unless another hit has its spelling.
                      CaseOfPlaceholders{"%schema%schema%", "%SCHEMA%schema%"},
                      CaseOfPlaceholders{"%SCHEMA%schema% %schema%", "%SCHEMA%SCHEMA% %SCHEMA%"},
                      CaseOfPlaceholders{"%schema%schema% %schema%", "%SCHEMA%schema% %SCHEMA%"},
                      CaseOfPlaceholders{"%user%User%user%", "%USER%User%USER%"}));

// Pieces that make hits, near misses and overlaps likely.
std::string RandomStatement(std::mt19937& random, size_t pieces) {
  static const std::vector<std::string> kPieces = {"%SCHEMA%", "%schema%", "%Schema%", "%sChEmA%", "schema%", "SCHEMA",
                                                   "%",        "%%",       "%USER%",   "%user%",   "%User%",  "user%",
                                                   "USER",     "%uSeR%",   "x",        " ",        "\xe9",    "%sch",
                                                   "ema%",     "%us",      "er%",      "S",        "s"};
  std::uniform_int_distribution<size_t> pick(0, kPieces.size() - 1);
  std::string text;
  for (size_t i = 0; i < pieces; ++i) text += kPieces[pick(random)];
  return text;
}

TEST(PlaceholderCase, SameResultsAsPlainProcedure) {
  std::mt19937 random(4711);
  for (int round = 0; round < 20000; ++round) {
    const std::string statement = RandomStatement(random, 1 + round % 60);
    CString expected = statement;
    PlainNormalisePlaceholderCase(expected, "%SCHEMA%");
    PlainNormalisePlaceholderCase(expected, "%USER%");
    CString text = statement;
    NormalisePlaceholderCase(text, "%SCHEMA%");
    NormalisePlaceholderCase(text, "%USER%");
    ASSERT_EQ(text.str(), expected.str()) << "statement \"" << statement << "\"";
  }
}

}  // namespace
