// The string table's languages: which installer language shows which texts, and
// the run log's German entries as the details list shows them in English.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "res/resource.h"
#include "texts.h"

namespace {

using platform::Language;
using tolvex_test::Text;

TEST(Languages, GermanForEveryIdOfPrimaryLanguageGermanEnglishForEveryOther) {
  const struct {
    int32_t id;
    Language language;
  } kCases[] = {
      {1031, Language::German},  {2055, Language::German},  {3079, Language::German},  {4103, Language::German},
      {5127, Language::German},  {1033, Language::English}, {2057, Language::English}, {1036, Language::English},
      {1045, Language::English}, {1032, Language::English}, {9999, Language::English}, {0x7, Language::German},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::LanguageOfId(c.id), c.language) << c.id;
}

TEST(Languages, EnglishTextsWhereTheTableHasThemTheGermanOnesElsewhere) {
  EXPECT_EQ(Text(IDS_LIST_STARTED, Language::German), "Verarbeitung gestarter...");
  EXPECT_EQ(Text(IDS_LIST_STARTED, Language::English), "Processing started...");
  EXPECT_EQ(Text(IDS_BUTTON_CONTINUE, Language::English), "Continue");
  EXPECT_EQ(Text(IDS_BUTTON_ABORT, Language::English), "Abort");
  EXPECT_EQ(Text(IDS_BUTTON_EXECUTE, Language::English), "Execute");
  // A text alike in both languages is held once, in German.
  EXPECT_EQ(Text(IDS_LIST_FAILED, Language::English), Text(IDS_LIST_FAILED));
  // The run log's texts are German: the default.
  EXPECT_EQ(Text(IDS_LIST_FINISHED), "...Ende");
}

// The details list shows a log entry through the id whose German text made it.
TEST(Languages, GermanEntriesTranslateWithTheirInserts) {
  const CString path = "C:\\Daten\\update (2).sql";
  const struct {
    std::string german;
    std::string english;
  } kCases[] = {
      {Text(IDS_SCRIPT_STARTED, {path}), Text(IDS_SCRIPT_STARTED, Language::English, {path})},
      {Text(IDS_CHECKSUM_SUMMARY, {"3", "0", "1"}), "Script checksums: 3 files recorded, 0 marked missing, 1 failed"},
      {Text(IDS_LOG_FOLDER_NOT_CREATED, {"C:\\x", "Zugriff verweigert"}),
       "Zugriff verweigert: the folder 'C:\\x' of the log file cannot be made"},
      // An insert that holds a literal of its own text: each literal is taken at its first place.
      {Text(IDS_BLOCK_COMMIT_FAILED, {"4", "5", "HY000", "x, SqlState: y"}),
       Text(IDS_BLOCK_COMMIT_FAILED, Language::English, {"4", "5", "HY000", "x, SqlState: y"})},
      {Text(IDS_TOLVEX_STARTED), "Tolvex started..."},
      // What the table did not make stays as it is: the driver's own words, a text alike in both.
      {"[SQLite]no such table: t", "[SQLite]no such table: t"},
      {Text(IDS_LOG_STATEMENT, {"SELECT 1"}), Text(IDS_LOG_STATEMENT, {"SELECT 1"})},
      {"Verarbeitung gestarter... und mehr", "Verarbeitung gestarter... und mehr"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::TranslateResourceText(CString(c.german), TEXT_CODE_PAGE, Language::English).str(), c.english)
        << c.german;
    EXPECT_EQ(platform::TranslateResourceText(CString(c.german), TEXT_CODE_PAGE, Language::German).str(), c.german);
  }
}

TEST(Languages, UnicodeEntriesTranslateInTheirEncoding) {
  const CString path =
      "C:\\Gr\xC3\xBC\xC3\x9F"
      "e\\a.sql";  // UTF-8, as a Unicode build's parameters
  const CString german = platform::AnsiToUtf8(CString(Text(IDS_SCRIPT_NOT_READ, {"\x01"})));
  CString line = german;
  line.Replace("\x01", path.GetString());
  EXPECT_EQ(platform::TranslateResourceText(line, TEXT_UTF8, Language::English).str(),
            "The SQL script file 'C:\\Gr\xC3\xBC\xC3\x9F"
            "e\\a.sql' cannot be read");
}

}  // namespace
