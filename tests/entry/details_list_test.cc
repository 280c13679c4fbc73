// The lines a call adds to the installer's details list: when the installer takes
// them (its execution flags and window), and their one-line forms, fed by a real
// run log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/details_list.h"
#include "entry/stack.h"
#include "log/run_log.h"
#include "test_files.h"
#include "texts.h"

namespace {

using plugin::CDetailsList;

CScriptStatement FailedStatement() {
  CScriptStatement statement;
  statement.line = 12;
  statement.execText = "DROP TABLE old_data";
  statement.sqlCode = -204;
  statement.sqlState = "42704";
  statement.sqlMsg = "OLD_DATA ist kein definierter Name.";
  return statement;
}

class DetailsListTest : public ::testing::Test {
 protected:
  void SetUp() override { Call(&extra_); }
  void TearDown() override { plugin::StoreCallState(0, nullptr, nullptr); }

  void Call(plugin::extra_parameters* extra) { plugin::StoreCallState(1024, nullptr, &top_, extra); }

  // A details list of the installer window `installer` whose lines land in `lines`.
  CDetailsList List(WindowHandle installer, platform::Language language = platform::Language::German) {
    return CDetailsList(
        installer, [this](const CString& line) { lines.push_back(line.str()); }, language);
  }

  plugin::exec_flags_t flags_{};
  plugin::extra_parameters extra_{&flags_, nullptr, nullptr, nullptr};
  plugin::stack_t* top_ = nullptr;
  // Never looked into: the sink takes the place of the window's list.
  int windowStandIn_ = 0;
  WindowHandle installer_ = reinterpret_cast<WindowHandle>(&windowStandIn_);
  std::vector<std::string> lines;
};

TEST_F(DetailsListTest, RunLogEntriesBecomeOneLineEach) {
  tolvex_test::TempDir dir;
  CRunLog log(dir.Path("run.log").c_str());
  CDetailsList details = List(installer_);
  log.SetListener(&details);
  CScriptStatement statement = FailedStatement();
  log.WriteLine(tolvex_test::Text(IDS_TOLVEX_STARTED));
  log.WriteStatement(&statement, LOG_ERROR);
  statement.execText = "INSERT INTO t\r\nVALUES (2)";
  statement.sqlCode = 0;
  statement.sqlState = "";
  statement.sqlMsg = "";
  log.WriteStatement(&statement, LOG_CORRECTION);
  log.WriteLine("Verbindung fehlgeschlagen:\r\n[unixODBC]Data source name not found");
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                tolvex_test::Text(IDS_TOLVEX_STARTED),
                tolvex_test::Text(IDS_DETAILS_ERROR, {"12", "-204", "42704", "OLD_DATA ist kein definierter Name.",
                                                      "DROP TABLE old_data"}),
                tolvex_test::Text(IDS_DETAILS_CORRECTION, {"0", "", "", "INSERT INTO t VALUES (2)"}),
                "Verbindung fehlgeschlagen: [unixODBC]Data source name not found",
            }));
}

// An English installer's list shows the log's German entries in English; the log
// itself stays German.
TEST_F(DetailsListTest, AnEnglishInstallersListShowsTheEntriesInEnglish) {
  tolvex_test::TempDir dir;
  CRunLog log(dir.Path("run.log").c_str());
  CDetailsList details = List(installer_, platform::Language::English);
  log.SetListener(&details);
  CScriptStatement statement = FailedStatement();
  log.WriteLine(tolvex_test::Text(IDS_TOLVEX_STARTED));
  log.WriteParameterLine(tolvex_test::Text(IDS_SCRIPT_STARTED, {"C:\\u.sql"}));
  log.WriteStatement(&statement, LOG_ERROR);
  statement.sqlCode = 0;
  log.WriteStatement(&statement, LOG_CORRECTION);
  log.WriteParameterLine(tolvex_test::Text(IDS_CONNECT_FAILED, {"Webshop"}));
  log.WriteLine("[unixODBC]Data source name not found");
  // Texts of the table inside a text of the table, and Tolvex's own message of a statement.
  log.WriteLine(tolvex_test::Text(IDS_ONCE_RECORDED_APPLIED, {"v2.schema", "7"}));
  log.WriteLine(
      tolvex_test::Text(IDS_PG_CLIENT_ENCODING_REFUSED, {"LATIN1", tolvex_test::Text(IDS_ENCODING_NAME_UTF8)}));
  log.WriteLine(tolvex_test::Text(IDS_NAME_NOT_ALLOWED, {"a;b", tolvex_test::Text(IDS_NAME_CHARACTER, {";"})}));
  statement.sqlCode = -1;
  statement.sqlState = "HY000";
  statement.sqlMsg = tolvex_test::Text(IDS_NUL_IN_STATEMENT, {"4"});
  log.WriteStatement(&statement, LOG_ERROR);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Tolvex started...",
                "Processing of the SQL script file 'C:\\u.sql' started",
                "Line 12: SqlCode -204, SqlState 42704: OLD_DATA ist kein definierter Name. -- DROP TABLE old_data",
                "Correction: SqlCode 0, SqlState 42704: OLD_DATA ist kein definierter Name. -- DROP TABLE old_data",
                "The connection to the data source 'Webshop' failed:",
                "[unixODBC]Data source name not found",
                "once:v2.schema is noted in ZPH000SQL as executed: 7 statements executed",
                "SET client_encoding = 'LATIN1' is not sent: the driver converts the text itself, and the SQL script "
                "file is read as UTF-8; save the dump in this encoding (pg_dump -E UTF8) or name its encoding with "
                "--pragma encoding:",
                "The name 'a;b' of the name list holds the character ;: names go into the SQL statements unchanged; "
                "no connection was tried",
                "Line 12: SqlCode -1, SqlState HY000: The statement holds a NUL byte at byte offset 4 and was not "
                "executed -- DROP TABLE old_data",
            }));
  const std::string written = tolvex_test::ReadFile(dir.Path("run.log"));
  EXPECT_NE(written.find(tolvex_test::Text(IDS_TOLVEX_STARTED)), std::string::npos);
  EXPECT_NE(written.find(tolvex_test::Text(IDS_SCRIPT_STARTED, {"C:\\u.sql"})), std::string::npos);
}

TEST_F(DetailsListTest, LineEndsAndTabsBecomeBlanksAndTheStatementIsCut) {
  CScriptStatement statement = FailedStatement();
  statement.line = 3;
  statement.sqlMsg = "erste\nzweite\r\ndritte\rvierte\tf\374nfte\n";
  statement.execText = "SELECT\n" + std::string(300, 'x');
  const std::string line = CDetailsList::StatementLine(statement, LOG_ERROR).str();
  // The list takes UTF-8: the code page's "ü" arrives as its UTF-8 bytes.
  const std::string expectedStart =
      "Zeile 3: SqlCode -204, SqlState 42704: erste zweite dritte vierte f\xC3\xBCnfte  -- SELECT ";
  ASSERT_EQ(line.substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(line.substr(expectedStart.size()), std::string(CDetailsList::kStatementCharacters - 7, 'x'));
}

// A UTF-8 script's statement keeps every character, and is cut after whole
// characters, not bytes; the code page's message beside it is converted.
TEST_F(DetailsListTest, Utf8StatementKeepsEveryCharacterAndIsCutByCharacters) {
  CScriptStatement statement = FailedStatement();
  statement.line = 2;
  statement.encoding = TEXT_UTF8;
  statement.sqlMsg = "f\374nf";
  std::string letters;
  for (int i = 0; i < 300; ++i) letters += "\xC5\x81";  // Ł, two bytes each
  statement.execText = "SELECT '\xE4\xB8\xAD" + letters + "'";
  const std::string line = CDetailsList::StatementLine(statement, LOG_ERROR).str();
  const std::string expectedStart = "Zeile 2: SqlCode -204, SqlState 42704: f\xC3\xBCnf -- SELECT '\xE4\xB8\xAD";
  ASSERT_EQ(line.substr(0, expectedStart.size()), expectedStart);
  std::string rest;
  for (int i = 0; i < CDetailsList::kStatementCharacters - 9; ++i) rest += "\xC5\x81";
  EXPECT_EQ(line.substr(expectedStart.size()), rest);
}

TEST_F(DetailsListTest, OnlyAnInstallerWindowThatTakesDetailsGetsLines) {
  struct Case {
    const char* name;
    bool withFlags;
    int silent;
    int statusUpdate;
    bool withWindow;
    bool added;
  };
  // What SetDetailsPrint stores: both 0, textonly 2, listonly 4, none 6.
  const Case cases[] = {
      {"both", true, 0, 0, true, true},
      {"textonly", true, 0, 2, true, false},
      {"listonly", true, 0, 4, true, true},
      {"none", true, 0, 6, true, false},
      {"silent", true, 1, 0, true, false},
      {"no window", true, 0, 0, false, false},
      {"caller without flags", false, 0, 0, true, false},
  };
  const CScriptStatement statement = FailedStatement();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    flags_.silent = c.silent;
    flags_.status_update = c.statusUpdate;
    Call(c.withFlags ? &extra_ : nullptr);
    CDetailsList details = List(c.withWindow ? installer_ : nullptr);
    details.OnLine(tolvex_test::Text(IDS_TOLVEX_STARTED), TEXT_CODE_PAGE);
    details.OnStatement(statement, LOG_ERROR);
    EXPECT_EQ(lines.size(), c.added ? 2u : 0u);
  }
}

}  // namespace
