// Runs that meet a lack of memory: tolvex-host under an address-space limit, with a
// failing statement of 200 MB. Whatever runs out, the call ends in a bounded time
// with the failure, the end line and a result, silent or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "odbc_test_env.h"
#include "res/resource.h"
#include "run_log_reader.h"
#include "run_program.h"
#include "test_files.h"
#include "texts.h"

namespace {

using namespace tolvex_test;

// The address space the host may take, in KiB: about four times the statement.
constexpr const char* kLimitKiB = "900000";

TEST(MemoryLimit, AStatementThatDoesNotFitEndsTheCallWithItsReasonAndTheEndLine) {
  TempDir dir;
  const std::string script = dir.Path("big.sql");
  {
    std::string text = "CREATE TABLE t (a TEXT);\nINSERT INTO t VALUES ('";
    text.append(200u * 1024 * 1024, 'x');
    text += "') kaputt;\n";
    WriteFile(script, text);
  }
  const std::string dsn = OdbcTestEnv::Get().AddSqliteDsn();
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* unattended;
  } cases[] = {
      {"silent", {"--silent"}, "0"},
      {"shown, unattended", {}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = dir.Path(std::string(c.name) + ".log");
    std::vector<std::string> argv = {"sh", "-c", std::string("ulimit -v ") + kLimitKiB + " && exec \"$0\" \"$@\"",
                                     TOLVEX_HOST};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    for (const std::string& parameter :
         {std::string("Tolvex"), std::string("SQLITE"), dsn, std::string(), std::string(), std::string(),
          std::string("0"), script, log, std::string("0"), std::string(c.unattended)})
      argv.push_back(parameter);
    const ProgramResult result = RunProgram(argv);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("OK"), std::string::npos) << result.output;
    const std::vector<std::string> lines = RunLogTexts(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), Text(IDS_TOLVEX_FINISHED));
    EXPECT_EQ(lines.end()[-2], Text(IDS_SCRIPT_FINISHED, {script.c_str()}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Text(IDS_LOG_ERROR_HEAD, {"2"})), 1);
  }
}

}  // namespace
