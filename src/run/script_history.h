// The history of the scripts that run once: the table ZPH000SQL, one row per
// "--pragma once:" ID, beside the checksum run's ZPH000CHK and ZPH000LOG.
#pragma once

#include <cstdint>

#include "db/db_connection.h"
#include "run/script_execution.h"
#include "platform/cstring.h"
#include "platform/env.h"
#include "script/db_type.h"

// The outcome a history row records (column SQLSTA).
enum ScriptHistoryStatus : int32_t {
  HISTORY_APPLIED = 1,  // every statement succeeded or was passed over by the script's rules
  HISTORY_FAILED = 2,   // a failure was continued past or the run ended early: the next call runs it again
  HISTORY_RUNNING = 3,  // an installer is running the script now (or ended without recording it)
};

// The checksum of a script that runs once: MD5 of its text without the UTF-8
// byte order mark and with every line end (CR LF, LF, a lone CR) as LF, so that the
// same script saved by another editor counts as the same; 32 lower-case
// hexadecimal digits. False, with the system's text in `errorText`, when the file
// cannot be read.
bool ScriptChecksum(platform::Env* env, const CString& fileName, CString& checksum, CString& errorText);

// The history table's statements for one connection, every value bound.
class CScriptHistory {
 public:
  struct CEntry {
    bool found = false;
    int32_t status = 0;
    CString checksum;
    CString when;  // SQLDAT as the database gives it
  };
  // What a claim or a take-over writes besides the ID.
  struct CClaim {
    CString checksum;
    CString fileName;  // of the installer's parameters' encoding
    CString userName;  // of the installer's parameters' encoding
  };

  // Writes through `execution`'s connection, committing as its statements are.
  explicit CScriptHistory(CScriptExecution& execution) : connection(execution.Connection()), execution(execution) {}

  // The CREATE TABLE text of `type` (nullptr for a type without one), as
  // examples/ddl ships it.
  static const char* TableDefinition(DbType type);

  // The row of `id`.
  CDbStatus Read(const CString& id, CEntry& entry);
  CDbStatus CreateTable();
  // Inserts the row of `id` as running; a failure when the insert failed (another
  // installer's row, or the database refused).
  CDbStatus Claim(const CString& id, const CClaim& claim);
  // Takes over, as running, the row of a run that did not apply the script, read
  // with `status`; `taken` false when another installer changed the row first.
  CDbStatus TakeOver(const CString& id, int32_t status, const CClaim& claim, bool& taken);
  // Records the outcome of the run and its counts, with the database's clock.
  CDbStatus Record(const CString& id, ScriptHistoryStatus status, int32_t executed, int32_t failed);
  CDbStatus Delete(const CString& id);

 private:
  CString Text(const char* format) const;
  // Commits after a history statement as after the script's: not inside its own transaction.
  bool Commits() const { return !execution.ScriptTransactionOpen(); }

  CDbConnection& connection;
  CScriptExecution& execution;
};
