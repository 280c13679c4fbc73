// tolvex-check: reads SQL scripts as the plug-in reads them and reports, in the
// compiler format "FILE:LINE: error|warning: TEXT", what will not run as written.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "check/script_check.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "script/placeholders.h"

namespace {

// A run starts at this status, and Main only ever raises it.
constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_FINDINGS = 1;
// Covers more than wrong arguments: a script that cannot be read and running out of memory end
// with this status as well.
constexpr int EXIT_USAGE = 2;

const char kUsage[] =
    "usage: tolvex-check [--type TYPE] [--werror] [--list [--names \"A;B\"] [--schema-only]] FILE...\n"
    "\n"
    "Reads each SQL script with the Tolvex plug-in's own reader and reports what will\n"
    "not run as written, as FILE:LINE: error|warning: TEXT.\n"
    "\n"
    "  --type TYPE     the run's database type (DB400, ORACLE, MSSQL, SQLSERVER, MYSQL,\n"
    "                  SQLITE, POSTGRESQL, POSTGRES): its client's script forms\n"
    "                  (MySQL's # remarks and DELIMITER lines, GO batches, SQL*Plus'\n"
    "                  / and PL/SQL blocks) and commands; without it the forms every type shares, and a\n"
    "                  warning at a line that another type's client reads otherwise\n"
    "  --list          print every statement as it will be executed: its line, its\n"
    "                  text, its pragma codes and each execution (CR and LF in texts\n"
    "                  shown as \\r and \\n)\n"
    "  --names \"A;B\"   the run's name list for the executions (default: empty)\n"
    "  --schema-only   the run's schema-only setting for the executions\n"
    "  --werror        warnings count as errors\n"
    "  --help          this text\n"
    "\n"
    "Exit status: 0 no error (warnings allowed), 1 an error, 2 a usage error or a\n"
    "file that cannot be read.\n";

// The argument is printed right behind `what`, so a message that takes one must end with its own
// blank or colon. The result is the exit status, which lets a caller report and leave in one
// return statement.
int UsageError(const char* what, const char* argument) {
  std::fprintf(stderr, "tolvex-check: %s%s\n%s", what, argument, kUsage);
  return EXIT_USAGE;
}

int Main(int argc, char** argv) {
  bool werror = false;
  CListSettings list;
  bool listing = false;
  DbType dbType = DbType::COMMON;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return EXIT_CLEAN;
    } else if (std::strcmp(argument, "--werror") == 0) {
      werror = true;
    } else if (std::strcmp(argument, "--type") == 0 || std::strncmp(argument, "--type=", 7) == 0) {
      const char* type = argument[6] == '=' ? argument + 7 : (++i < argc ? argv[i] : nullptr);
      if (type == nullptr) return UsageError("--type needs a database type", "");
      CString keyword(type);
      keyword.MakeUpper();
      dbType = DbTypeOf(keyword);
      if (dbType == DbType::COMMON) return UsageError("unknown database type ", type);
    } else if (std::strcmp(argument, "--list") == 0) {
      listing = true;
    } else if (std::strcmp(argument, "--schema-only") == 0) {
      list.schemaOnly = true;
    } else if (std::strcmp(argument, "--names") == 0) {
      if (++i == argc) return UsageError("--names needs a name list", "");
      list.names = SplitNameList(argv[i]);
    } else if (std::strncmp(argument, "--names=", 8) == 0) {
      list.names = SplitNameList(argument + 8);
    } else if (argument[0] == '-' && argument[1] != '\0') {
      return UsageError("unknown option ", argument);
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) return UsageError("no script file given", "");
  for (const CString& name : list.names) {
    const CString fault = NameFault(name, dbType);
    if (!fault.IsEmpty())
      return UsageError("the plug-in refuses the name, as its run log says: ",
                        platform::FormatResourceInserts(IDS_NAME_NOT_ALLOWED, {VisibleName(name), fault}).GetString());
  }
  if (listing) list.out = stdout;

  int status = EXIT_CLEAN;
  for (const char* file : files) {
    CScriptCheck check;
    if (!check.Check(file, list, dbType)) {
      std::fflush(stdout);
      std::fprintf(stderr, "tolvex-check: %s: cannot be read\n", file);
      status = EXIT_USAGE;
      continue;
    }
    for (const CFinding& finding : check.Findings()) {
      const char* const kind = finding.error ? "error" : finding.note ? "note" : "warning";
      std::printf("%s:%d: %s: %s\n", file, finding.line, kind, finding.text.GetString());
      if ((finding.error || (werror && !finding.note)) && status == EXIT_CLEAN) status = EXIT_FINDINGS;
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("tolvex-check: out of memory\n", stderr);
    return EXIT_USAGE;
  }
}
