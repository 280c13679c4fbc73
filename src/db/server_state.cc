#include "db/server_state.h"

namespace db {

namespace {

using Check = TransactionStateCheck;

// MariaDB and MySQL end the transaction at a deadlock (1213); at a lock wait
// timeout (1205) only with innodb_rollback_on_timeout. MySQL has no
// @@in_transaction: its query fails, and the codes alone decide. SQL Server can
// end or doom a transaction at many failures (XACT_ABORT, errors that abort the
// batch); 1205 is its deadlock. Oracle and MariaDB commit at every definition, so
// asking them after any failure would take such a commit for a rollback; Oracle
// rolls back only the statement at a deadlock (ORA-00060) and ends a transaction
// itself at ORA-02091. SQLite rolls back at a full disk, an I/O error, a lack of
// memory and more, while its driver goes on as if the transaction were open.
//
// The lost connections of MariaDB's and MySQL's clients: 2006 (gone away), 2013
// (lost during a query), 2055 (lost, with the system's error), 5014 and 5015
// (reading or writing the connection failed).
constexpr ServerTransactionRule kRules[] = {
    {DbType::DB400, Check::kNone, nullptr, {-911, 0}, {0, 0}, false, {}},
    {DbType::ORACLE,
     Check::kQuery,
     "SELECT CASE WHEN DBMS_TRANSACTION.LOCAL_TRANSACTION_ID IS NULL THEN 0 ELSE 1 END FROM DUAL",
     {2091, 0},
     {0, 0},
     false,
     {}},
    {DbType::MSSQL, Check::kQuery, "SELECT XACT_STATE()", {1205, 0}, {0, 0}, true, {}},
    {DbType::MYSQL,
     Check::kQuery,
     "SELECT @@in_transaction",
     {1213, 0},
     {1205, 0},
     false,
     {2006, 2013, 2055, 5014, 5015}},
    {DbType::SQLITE, Check::kBeginRefused, nullptr, {0, 0}, {0, 0}, true, {}},
};

template <size_t N>
bool Holds(const std::array<int32_t, N>& codes, int32_t code) {
  for (const int32_t listed : codes)
    if (listed != 0 && listed == code) return true;
  return false;
}

}  // namespace

const ServerTransactionRule* ServerTransactionRuleOf(DbType type) {
  for (const ServerTransactionRule& rule : kRules)
    if (rule.type == type) return &rule;
  return nullptr;
}

FailureVerdict JudgeFailure(const ServerTransactionRule* rule, int32_t code, const CString& sqlState) {
  // The standard's class "transaction rollback"; PostgreSQL's transaction that
  // only a rollback can end (25P02), and no transaction at a COMMIT (25P01).
  if (sqlState.Left(2) == "40" || sqlState == "25P02" || sqlState == "25P01") return FailureVerdict::kEnded;
  if (rule == nullptr) return FailureVerdict::kHeld;
  if (Holds(rule->endingCodes, code)) return FailureVerdict::kEnded;
  if (rule->check == Check::kNone) return FailureVerdict::kHeld;
  return rule->askAfterEveryFailure || Holds(rule->askingCodes, code) ? FailureVerdict::kAsk : FailureVerdict::kHeld;
}

bool MeansLostConnection(const ServerTransactionRule* rule, int32_t code, const CString& sqlState) {
  // Class 08 is ODBC's; 57P01 and 57P02 are PostgreSQL's server shutting down.
  if (sqlState.Left(2) == "08" || sqlState == "57P01" || sqlState == "57P02") return true;
  return rule != nullptr && code != 0 && Holds(rule->lostConnectionCodes, code);
}

}  // namespace db
