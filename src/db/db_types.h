// What differs between the database types the connection takes, one row a type.
#pragma once

#include <cstdint>

#include "platform/cstring.h"

struct DbTypeRow {
  const char* keyword;
  int32_t noRowCode;
  int32_t duplicateKeyCode;
  int32_t noTableCode;
  // The database's clock in the status update.
  const char* nowExpression;
  // The schema of the status and log tables, with its dot ("" for none).
  const char* tablePrefix;
  // What the checksum run sends to end its rows' work outside a transaction
  // (nullptr: the type commits each statement on its own).
  const char* checksumCommitText;
  // What follows a script's statement that succeeded outside a transaction
  // (nullptr: nothing, the database has committed it already).
  const char* statementCommitText;
};

// The row of the keyword `keyword` (exact, upper case); nullptr for any other.
const DbTypeRow* FindDbType(const CString& keyword);
