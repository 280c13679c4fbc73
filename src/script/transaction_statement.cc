#include "script/transaction_statement.h"

#include <initializer_list>
#include <span>
#include <string_view>

#include "script/sql_text.h"

namespace {

// A statement's leading words, as LeadingWords reads them.
using Words = std::span<const std::string_view>;

bool Is(Words words, size_t index, std::initializer_list<std::string_view> choices) {
  if (index >= words.size()) return false;
  for (const std::string_view choice : choices)
    if (sql_text::EqualsNoCase(words[index], choice)) return true;
  return false;
}

bool EndsAt(Words words, size_t index) { return index >= words.size() || words[index] == ";"; }

// COMMIT or ROLLBACK followed only by `optional` words; a rollback to a savepoint
// ends nothing.
bool IsEnd(Words words, std::initializer_list<std::string_view> optional) {
  if (!Is(words, 0, {"COMMIT", "ROLLBACK"})) return false;
  size_t next = 1;
  if (Is(words, next, optional)) ++next;
  return !Is(words, next, {"TO"});
}

// "SET [SESSION] autocommit = value" and the forms with @@.
TransactionStatement MySqlAutocommit(Words words) {
  size_t next = 1;
  if (Is(words, next, {"SESSION", "LOCAL"})) ++next;
  if (!Is(words, next, {"AUTOCOMMIT", "@@AUTOCOMMIT", "@@SESSION.AUTOCOMMIT", "@@LOCAL.AUTOCOMMIT"}))
    return TRANSACTION_NONE;
  if (!Is(words, next + 1, {"=", ":"})) return TRANSACTION_NONE;
  size_t value = next + 2;
  if (Is(words, value, {"="})) ++value;  // ":="
  if (!EndsAt(words, value + 1)) return TRANSACTION_NONE;
  if (Is(words, value, {"0", "OFF", "FALSE"})) return TRANSACTION_MANUAL_ON;
  if (Is(words, value, {"1", "ON", "TRUE"})) return TRANSACTION_MANUAL_OFF;
  return TRANSACTION_NONE;
}

TransactionStatement MySql(Words words) {
  if (Is(words, 0, {"START"}) && Is(words, 1, {"TRANSACTION"})) return TRANSACTION_BEGIN;
  // BEGIN NOT ATOMIC opens a compound statement, not a transaction.
  if (Is(words, 0, {"BEGIN"}) && (EndsAt(words, 1) || (Is(words, 1, {"WORK"}) && EndsAt(words, 2))))
    return TRANSACTION_BEGIN;
  if (IsEnd(words, {"WORK"})) return TRANSACTION_END;
  if (Is(words, 0, {"SET"})) return MySqlAutocommit(words);
  return TRANSACTION_NONE;
}

TransactionStatement SqlServer(Words words) {
  size_t next = 1;
  if (Is(words, 0, {"BEGIN"}) && Is(words, 1, {"DISTRIBUTED"})) next = 2;
  if (Is(words, 0, {"BEGIN"}) && Is(words, next, {"TRAN", "TRANSACTION"})) return TRANSACTION_BEGIN;
  if (IsEnd(words, {"TRAN", "TRANSACTION", "WORK"})) return TRANSACTION_END;
  if (Is(words, 0, {"SET"}) && Is(words, 1, {"IMPLICIT_TRANSACTIONS"})) {
    if (Is(words, 2, {"ON"})) return TRANSACTION_MANUAL_ON;
    if (Is(words, 2, {"OFF"})) return TRANSACTION_MANUAL_OFF;
  }
  return TRANSACTION_NONE;
}

TransactionStatement Sqlite(Words words) {
  if (Is(words, 0, {"BEGIN"})) {
    size_t next = 1;
    if (Is(words, next, {"DEFERRED", "IMMEDIATE", "EXCLUSIVE"})) ++next;
    if (Is(words, next, {"TRANSACTION"})) ++next;
    return EndsAt(words, next) ? TRANSACTION_BEGIN : TRANSACTION_NONE;
  }
  if ((Is(words, 0, {"END"}) && (EndsAt(words, 1) || (Is(words, 1, {"TRANSACTION"}) && EndsAt(words, 2)))) ||
      IsEnd(words, {"TRANSACTION"}))
    return TRANSACTION_END;
  return TRANSACTION_NONE;
}

// Oracle opens a transaction with every change and needs no statement for it; a
// SET TRANSACTION names the one that starts.
TransactionStatement Oracle(Words words) {
  if (Is(words, 0, {"SET"}) && Is(words, 1, {"TRANSACTION"})) return TRANSACTION_BEGIN;
  if (IsEnd(words, {"WORK"})) return TRANSACTION_END;
  return TRANSACTION_NONE;
}

}  // namespace

TransactionStatement ClassifyTransactionStatement(DbType type, const CString& text) {
  std::string_view leading[6];
  const Words words(leading, sql_text::LeadingWords(text.str(), type == DbType::MYSQL, leading));
  switch (type) {
    case DbType::MYSQL:
      return MySql(words);
    case DbType::MSSQL:
      return SqlServer(words);
    case DbType::SQLITE:
      return Sqlite(words);
    case DbType::ORACLE:
      return Oracle(words);
    case DbType::DB400:  // commits each statement through ODBC's autocommit; a block keeps several together
    case DbType::POSTGRESQL:
    case DbType::COMMON:
      break;
  }
  return TRANSACTION_NONE;
}

void CScriptTransaction::Executed(TransactionStatement kind) {
  switch (kind) {
    case TRANSACTION_BEGIN:
      explicitOpen = true;
      break;
    case TRANSACTION_END:
      explicitOpen = false;
      break;
    case TRANSACTION_MANUAL_ON:
      manual = true;
      break;
    case TRANSACTION_MANUAL_OFF:
      // Turning autocommit on commits what is open (MySQL, SQL Server).
      manual = false;
      explicitOpen = false;
      break;
    case TRANSACTION_NONE:
      break;
  }
}
