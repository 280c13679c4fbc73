#include "script/transaction_statement.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.'; }

// The words at the start of `text` in upper case, after white space and remarks
// ("--" to the line's end, "/* */", under MYSQL also "#"), with "=" and ";" as
// words of their own; at most `count` of them.
std::vector<std::string> LeadingWords(const std::string& text, bool hashRemarks, size_t count) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size() && words.size() < count) {
    const char c = text[at];
    if (IsBlank(c)) {
      ++at;
    } else if (text.compare(at, 2, "--") == 0 || (hashRemarks && c == '#')) {
      while (at < text.size() && text[at] != '\n') ++at;
    } else if (text.compare(at, 2, "/*") == 0 && text.compare(at, 3, "/*!") != 0) {
      const size_t end = text.find("*/", at + 2);
      at = end == std::string::npos ? text.size() : end + 2;
    } else if (IsWordChar(c)) {
      std::string word;
      while (at < text.size() && IsWordChar(text[at]))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at++])));
      words.push_back(word);
    } else {
      words.emplace_back(1, c);
      ++at;
    }
  }
  return words;
}

bool Is(const std::vector<std::string>& words, size_t index, std::initializer_list<const char*> choices) {
  if (index >= words.size()) return false;
  for (const char* choice : choices)
    if (words[index] == choice) return true;
  return false;
}

bool EndsAt(const std::vector<std::string>& words, size_t index) {
  return index >= words.size() || words[index] == ";";
}

// COMMIT or ROLLBACK followed only by `optional` words; a rollback to a savepoint
// ends nothing.
bool IsEnd(const std::vector<std::string>& words, std::initializer_list<const char*> optional) {
  if (!Is(words, 0, {"COMMIT", "ROLLBACK"})) return false;
  size_t next = 1;
  if (Is(words, next, optional)) ++next;
  return !Is(words, next, {"TO"});
}

// "SET [SESSION] autocommit = value" and the forms with @@.
TransactionStatement MySqlAutocommit(const std::vector<std::string>& words) {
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

TransactionStatement MySql(const std::vector<std::string>& words) {
  if (Is(words, 0, {"START"}) && Is(words, 1, {"TRANSACTION"})) return TRANSACTION_BEGIN;
  // BEGIN NOT ATOMIC opens a compound statement, not a transaction.
  if (Is(words, 0, {"BEGIN"}) && (EndsAt(words, 1) || (Is(words, 1, {"WORK"}) && EndsAt(words, 2))))
    return TRANSACTION_BEGIN;
  if (IsEnd(words, {"WORK"})) return TRANSACTION_END;
  if (Is(words, 0, {"SET"})) return MySqlAutocommit(words);
  return TRANSACTION_NONE;
}

TransactionStatement SqlServer(const std::vector<std::string>& words) {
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

TransactionStatement Sqlite(const std::vector<std::string>& words) {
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
TransactionStatement Oracle(const std::vector<std::string>& words) {
  if (Is(words, 0, {"SET"}) && Is(words, 1, {"TRANSACTION"})) return TRANSACTION_BEGIN;
  if (IsEnd(words, {"WORK"})) return TRANSACTION_END;
  return TRANSACTION_NONE;
}

}  // namespace

TransactionStatement ClassifyTransactionStatement(DbType type, const CString& text) {
  const std::vector<std::string> words = LeadingWords(text.str(), type == DbType::MYSQL, 6);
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
