#include "checksum/status_tables.h"

#include "res/resource.h"

namespace {

// Program names are paths full of backslashes, which MySQL would read as escapes
// inside a quoted literal, so every value is bound. The action code is bound as
// its decimal text, the character value the quoted literal '4' stood for.
constexpr const char kUpdateStatusText[] =
    "UPDATE %sZPH000CHK SET CHKSTA = ?,     CHKDAT = %s,     CHKERF = ?,     CHKCHK = ? WHERE CHKPRG = ?";
constexpr const char kInsertStatusText[] =
    "INSERT INTO %sZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) VALUES   (?, 1, ?, ?)";
constexpr const char kInsertLogText[] = "INSERT INTO %sZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (?, ?, ?)";
constexpr const char kMissingChecksum[] = "00000000000000000000000000000000";
constexpr int32_t kMissingStatus = 2;
constexpr unsigned kLogRetryDelayMilliseconds = 1000;

}  // namespace

CDbConnection::CPrepared& CStatusTables::Update() {
  if (!update) {
    const CDbTypeRow& type = DbTypeRow(db.Type());
    update.emplace(db, FormatString(kUpdateStatusText, type.tablePrefix, type.nowExpression));
  }
  return *update;
}

CDbStatus CStatusTables::UpdateStatus(const CString& recorder, const CString& program, const CString& checksum,
                                      int32_t status, bool& noRow) {
  int64_t rows = -1;
  const CDbStatus updated =
      Update().Execute({{nullptr, &status}, {&recorder}, {&checksum}, {&program, nullptr, true}}, &rows);
  noRow = updated.Ok() && rows == 0;
  return updated;
}

CDbStatus CStatusTables::InsertStatus(const CString& recorder, const CString& program, const CString& checksum) {
  if (!insertStatus) insertStatus.emplace(db, FormatString(kInsertStatusText, DbTypeRow(db.Type()).tablePrefix));
  return insertStatus->Execute({{&program, nullptr, true}, {&recorder}, {&checksum}});
}

CDbStatus CStatusTables::MarkMissing(const CString& recorder, const CString& program) {
  bool noRow = false;
  return UpdateStatus(recorder, program, kMissingChecksum, kMissingStatus, noRow);
}

CDbStatus CStatusTables::InsertLog(const CString& logId, const CString& program, int32_t action) {
  if (!insertLog) insertLog.emplace(db, FormatString(kInsertLogText, DbTypeRow(db.Type()).tablePrefix));
  const CString actionText = FormatString("%d", action);
  // A key that includes a time the database fills in collides only within the
  // same tick; a collision that persists ends after a bounded number of tries.
  for (int attempt = 1;; ++attempt) {
    CDbStatus status = insertLog->Execute({{&logId}, {&program, nullptr, true}, {&actionText}});
    if (status.Ok() || !db.IsDuplicateKey(status.Diag()) || attempt == kLogInsertAttempts) return status;
    env->SleepMilliseconds(kLogRetryDelayMilliseconds);
  }
}

CDbStatus CStatusTables::BeginTransaction() {
  // DB2 for i tables without journaling cannot take part in a transaction, and
  // the types that do not gather keep the commit behaviour installers know.
  if (!DbTypeRow(db.Type()).commitsByTransaction) return CDbStatus();
  return db.BeginTransaction();
}

CDbStatus CStatusTables::Commit() {
  if (db.InTransaction()) return db.Commit();
  const char* commitText = DbTypeRow(db.Type()).commitText;
  if (commitText == nullptr) return CDbStatus();
  return db.Execute(CString(commitText), TEXT_CODE_PAGE, false);
}
