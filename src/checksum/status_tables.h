#pragma once

#include <cstdint>
#include <optional>

#include "db/db_connection.h"
#include "platform/cstring.h"
#include "platform/env.h"

// The checksum run's status table ZPH000CHK and log table ZPH000LOG, written over
// a connected connection with the texts of its database type. Every value goes
// to the database as a bound parameter; each text is prepared once, at its first
// use, for the whole run.
class CStatusTables {
 public:
  // Attempts of a log row whose key collides, before InsertLog gives up.
  static constexpr int kLogInsertAttempts = 10;

  // Waits between the log row's attempts through `env`.
  CStatusTables(CDbConnection& db, platform::Env* env) : db(db), env(env) {}

  // Sets the program's status row; `noRow` tells whether there was none to set.
  CDbStatus UpdateStatus(const CString& recorder, const CString& program, const CString& checksum, int32_t status,
                         bool& noRow);
  CDbStatus InsertStatus(const CString& recorder, const CString& program, const CString& checksum);
  // Status 2 and the zero checksum in the program's row, if it has one.
  CDbStatus MarkMissing(const CString& recorder, const CString& program);
  CDbStatus InsertLog(const CString& logId, const CString& program, int32_t action);
  // Gathers the following rows into one transaction that Commit ends, on the
  // types that commit by transaction (SQLite: a commit per row waits for the
  // disk each time); the other types keep a commit per statement (ok, and the
  // connection in no transaction).
  CDbStatus BeginTransaction();
  // Makes the rows durable: the transaction begun, or the type's commit text.
  CDbStatus Commit();

 private:
  // The status update, prepared at its first use.
  CDbConnection::CPrepared& Update();

  CDbConnection& db;
  platform::Env* env;
  std::optional<CDbConnection::CPrepared> update;
  std::optional<CDbConnection::CPrepared> insertStatus;
  std::optional<CDbConnection::CPrepared> insertLog;
};
