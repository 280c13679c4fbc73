// A script that runs once per database ("--pragma once:ID" before its first
// statement): looked up in the history table before its first statement, claimed
// there so that a second installer at the same time waits instead of running it
// too, and recorded at the end of the run.
#pragma once

#include <atomic>
#include <cstdint>

#include "db/db_connection.h"
#include "log/run_log.h"
#include "platform/cstring.h"
#include "platform/env.h"
#include "run/run_settings.h"
#include "run/script_history.h"
#include "script/db_type.h"

class CRunOnce {
 public:
  // How long a run waits for another installer's run of the same ID.
  static constexpr int kWaitSeconds = 300;
  // Claims that another installer's change of the row may foil in a row.
  static constexpr int kClaimAttempts = 10;

  enum class Start {
    Run,      // claimed: the statements run, and the outcome is recorded
    Applied,  // applied before with the same checksum: nothing runs (logged)
    Refused,  // changed since it was applied, or the history is unusable: nothing runs (logged)
    Aborted,  // the abort request came while it waited
  };

  CRunOnce(platform::Env* env, CScriptExecution& execution) : env(env), history(execution) {}

  // Before the connection: reads the once line of `settings.scriptFile` (read as
  // `type` reads it) and the script's checksum. False, with the reason in the log,
  // when the ID is not allowed or the script cannot be read.
  bool Prepare(const CRunSettings& settings, DbType type, CRunLog* runLog);
  // The script has a once line: Begin decides before its first statement.
  bool Active() const { return !id.IsEmpty(); }

  Start Begin(const std::atomic<bool>& abortRequested);
  // At the end of a run that Begin let start: records it as applied or as
  // failed, with its counts of executions and failures. `inBlock`: written in the
  // open block's transaction, so a rollback takes it back. Once per run.
  void Finish(bool applied, int32_t executed, int32_t failed, bool inBlock);
  // The open block was rolled back: the row goes back to what the database holds
  // (a new row is deleted, a row taken over is failed again).
  void RolledBack(int32_t executed, int32_t failed);

 private:
  // Reads the ID's row, creating the table when it cannot be read and can be made.
  bool ReadEntry(CScriptHistory::CEntry& entry);
  // The claim after a read that found `entry`; `decided` false to read again.
  Start Decide(const CScriptHistory::CEntry& entry, bool& decided);
  bool Claim(const CScriptHistory::CEntry& entry);
  // Logs string `textId` with the ID and the diagnostics of `status`.
  void LogDiag(unsigned textId, const CDbStatus& status);

  platform::Env* env;
  CScriptHistory history;
  CRunLog* log = nullptr;
  CString scriptFile;
  CString id;
  CScriptHistory::CClaim claim;
  bool claimed = false;
  bool claimedNew = false;  // the claim inserted the row
  bool recorded = false;
  bool recordedInBlock = false;
  bool claimLost = false;  // the row changed under the claim: read it again
};
