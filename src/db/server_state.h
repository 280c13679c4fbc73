// What each database type's server tells of the connection and its transaction:
// which failures mean that the connection is gone, and whether the server still
// holds a transaction after a failed statement inside one (a deadlock, a full
// disk and a few more end the whole transaction, not only the statement) and at
// a script's end. One row per type; a type without a row keeps what the script's
// own statements say.
#pragma once

#include <array>
#include <cstdint>

#include "platform/cstring.h"
#include "script/db_type.h"

namespace db {

// How the server's state is had.
enum class TransactionStateCheck {
  kNone,          // the type has no way to tell
  kQuery,         // `stateQuery` answers
  kBeginRefused,  // SQLite: no query tells; a BEGIN is refused inside a transaction and taken outside
};

struct ServerTransactionRule {
  DbType type;
  TransactionStateCheck check;
  // One value: 1 while a transaction is open, 0 when none is, -1 when one is open
  // but can only be rolled back.
  const char* stateQuery;
  // Native codes of failures after which the server has rolled the whole
  // transaction back (besides SQLSTATE class 40, which means that for every type).
  std::array<int32_t, 2> endingCodes;
  // Native codes after which it may have, as its settings say: the server is asked.
  std::array<int32_t, 2> askingCodes;
  // Any failure may have ended the transaction: the server is asked after each.
  bool askAfterEveryFailure;
  // Native codes of failures of the driver that closed the connection (besides
  // SQLSTATE class 08 and the connection marked dead): MariaDB's driver reports a
  // statement over the server's max_allowed_packet, after which the server has
  // closed the connection, with 5014 and SQLSTATE HY000.
  std::array<int32_t, 6> lostConnectionCodes;
};

// The row of `type`; null when the type has none.
const ServerTransactionRule* ServerTransactionRuleOf(DbType type);

// What a failure with `code` and `sqlState` says of the transaction it happened in.
enum class FailureVerdict {
  kHeld,   // only the statement failed
  kEnded,  // the server rolled the whole transaction back
  kAsk,    // the server's state tells
};
FailureVerdict JudgeFailure(const ServerTransactionRule* rule, int32_t code, const CString& sqlState);

// A failure with `code` and `sqlState` says that the connection is gone.
bool MeansLostConnection(const ServerTransactionRule* rule, int32_t code, const CString& sqlState);

}  // namespace db
